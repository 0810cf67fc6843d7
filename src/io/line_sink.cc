/*
 * Buffers output lines and writes them to a descriptor in large pieces, and refuses an output path
 * that names an input. Lines gather in buffer_ until a flush; a failed write ends in fail(), which
 * gives up the descriptor. close() must run before destruction, because the destructor does not
 * flush.
 */
#include "io/line_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/run_failure.h"

namespace tervale {

namespace {
constexpr std::size_t kFlushSize = std::size_t{1} << 16;
}

FileSink::FileSink(std::string path, bool append) : path_(std::move(path)) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  fd_ = ::open(path_.c_str(), flags, 0666);
  if (fd_ < 0) failRun(path_ + ": cannot open output file: " + std::strerror(errno));
  struct stat info {};
  // Measured after the open, so committed_ starts at 0 for a truncated file and at the existing
  // size for an appended one.
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) committed_ = info.st_size;
  sizeAtOpen_ = committed_;
  buffer_.reserve(kFlushSize + 4096);
}

FileSink::FileSink(int fd, std::string name) : path_(std::move(name)), fd_(fd), ownsFd_(false) {
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) sizeAtOpen_ = info.st_size;
  buffer_.reserve(kFlushSize + 4096);
}

FileSink::~FileSink() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
}

void FileSink::fail(const char* what) {
  // Saved first, since ftruncate and close may overwrite errno.
  const int error = errno;
  // Leave no partial line behind: cut a regular file back to its last whole flush.
  if (committed_ >= 0) {
    // With committed_ at 1000, a flush failing after 4096 bytes shrinks the file back to 1000.
    if (::ftruncate(fd_, static_cast<off_t>(committed_)) != 0) {
      // Nothing more can be done; the error below reports the failed write.
    }
  }
  buffer_.clear();
  if (ownsFd_) ::close(fd_);
  fd_ = -1;
  failRun(path_ + ": " + what + ": " + std::strerror(error));
}

// Must run before the output is opened, as O_TRUNC would already have emptied a shared file.
void refuseOutputOverInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return;
  for (const std::string& input : inputs) {
    struct stat in {};
    // Device and inode identify the file, so links and other spellings match too.
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      failRun(output + ": output file is the input file " + input);
    }
  }
}

void FileSink::write(std::string_view lines) {
  buffer_.append(lines);
  if (buffer_.size() >= kFlushSize) flush();
}

void FileSink::flush() {
  if (fd_ < 0) return;
  const char* data = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write output file");
    }
    if (n == 0) {
      // A zero return sets no errno, which fail() reports.
      errno = EIO;
      fail("cannot write output file");
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (committed_ >= 0) committed_ += static_cast<long long>(buffer_.size());
  buffer_.clear();
}

void FileSink::close() {
  if (fd_ < 0) return;
  flush();
  const int fd = fd_;
  // Cleared before closing so the destructor cannot close it again.
  fd_ = -1;
  if (ownsFd_ && ::close(fd) != 0) failRun(path_ + ": cannot close output file: " + std::strerror(errno));
}

}  // namespace tervale
