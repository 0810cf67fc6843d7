#include "io/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/run_failure.h"

namespace tervale {

FileSource::FileSource(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) failRun(path_ + ": cannot open input file: " + std::strerror(errno));
}

FileSource::~FileSource() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
}

std::size_t FileSource::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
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
