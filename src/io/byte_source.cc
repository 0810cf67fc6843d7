#include "io/byte_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/interruption.h"
#include "io/run_failure.h"

namespace tervale {

namespace {
constexpr int kWaitSliceMilliseconds = 100;

bool mayKeepReaderWaiting(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
}
}  // namespace

FileSource::FileSource(std::string path) : path_(std::move(path)) {
  // Not blocking: a FIFO that has no writer yet is opened at once instead of keeping
  // the run deaf to a stopping signal until one comes; the reads wait for bytes by
  // polling, as for any pipe.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
    const std::string message = path_ + ": cannot open input file: " + std::strerror(error);
    if (error == EMFILE || error == ENFILE) throw NoDescriptorLeft(message);
    failRun(message);
  }
  mayWait_ = mayKeepReaderWaiting(fd_);
}

FileSource::FileSource(int fd, std::string name)
    : path_(std::move(name)), fd_(fd), ownsFd_(false), mayWait_(mayKeepReaderWaiting(fd)) {}

std::optional<ByteSource::PlainFile> FileSource::plainFile() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return PlainFile{fd_, static_cast<long long>(at)};
}

FileSource::~FileSource() { releaseAtEnd(); }

void FileSource::releaseAtEnd() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
}

// Waits in slices until the descriptor has bytes (or its end, or an error, which the
// read then reports), looking at the stopping signal and the stop request in between.
void FileSource::waitForBytes() {
  for (;;) {
    struct pollfd ready {fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, kWaitSliceMilliseconds);
    if (n > 0 || (n < 0 && errno != EINTR)) return;
    throwIfInterrupted();
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) failRun(path_ + ": reading stopped");
  }
}

std::size_t FileSource::read(char* buffer, std::size_t capacity) {
  throwIfInterrupted();
  for (;;) {
    if (mayWait_) waitForBytes();
    const ssize_t n = ::read(fd_, buffer, capacity);
    // Bytes read are handed on; the next read stops the run. The end of the input is no
    // good end after a signal: the writer of a pipe may have been stopped by the same one.
    if (n == 0) throwIfInterrupted();
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
      mayWait_ = true;
      continue;
    }
    failRun(path_ + ": cannot read input file: " + std::strerror(errno));
  }
}

std::size_t MemorySource::read(char* buffer, std::size_t capacity) {
  const std::size_t n = std::min({capacity, chunk_, data_.size()});
  std::memcpy(buffer, data_.data(), n);
  data_.remove_prefix(n);
  return n;
}

}  // namespace tervale
