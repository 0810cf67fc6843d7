#include "io/held_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/run_failure.h"

namespace tervale {

namespace {

std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// An unlinked file in `folder`, read and written; -1 with errno set when none can be made.
int unlinkedFile(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = folder + "/.tervale-held-XXXXXX";
  const int made = ::mkostemp(name.data(), O_CLOEXEC);
  if (made >= 0) ::unlink(name.c_str());
  return made;
}

}  // namespace

HeldBytes::~HeldBytes() {
  if (fd_ >= 0) ::close(fd_);
}

void HeldBytes::fail(const std::string& what, int error) {
  failed_ = true;
  failRun(failingAs_ + "cannot " + what + " a temporary file in " + madeIn_ + ": " + std::strerror(error));
}

void HeldBytes::append(std::string_view bytes) {
  if (memory_.size() + bytes.size() > bound_) {
    // The memory held never grows past its bound: what it holds goes to the file first,
    // and bytes that would not fit at all go there straight.
    spill(memory_);
    memory_.clear();
    if (bytes.size() > bound_) return spill(bytes);
  }
  if (memory_.capacity() < bound_) memory_.reserve(bound_);
  memory_.append(bytes);
}

void HeldBytes::spill(std::string_view bytes) {
  if (failed_) fail("write", EIO);  // the file no longer holds what it should
  if (fd_ < 0) {
    madeIn_ = folder_.empty() ? temporaryFolder() : folder_;
    fd_ = unlinkedFile(madeIn_);
    if (fd_ < 0 && !folder_.empty()) {
      madeIn_ = temporaryFolder();
      fd_ = unlinkedFile(madeIn_);
    }
    if (fd_ < 0) fail("make", errno);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(spilled_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write", n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
    spilled_ += n;
  }
}

void HeldBytes::release(const std::function<void(std::string_view)>& take) {
  if (spilled_ > 0) {
    const std::size_t size = std::min<std::size_t>(bound_, static_cast<std::size_t>(spilled_));
    auto piece = std::make_unique_for_overwrite<char[]>(size);
    long long at = 0;
    while (at < spilled_) {
      const std::size_t want = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(size), spilled_ - at));
      const ssize_t n = ::pread(fd_, piece.get(), want, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("read back", n < 0 ? errno : EIO);
      take(std::string_view(piece.get(), static_cast<std::size_t>(n)));
      at += n;
    }
  }
  if (!memory_.empty()) take(memory_);
  clear();
}

void HeldBytes::clear() {
  memory_.clear();
  if (spilled_ > 0 && ::ftruncate(fd_, 0) != 0) {
    // The file stays as long as it was; later bytes are written over it from the start.
  }
  spilled_ = 0;
}

}  // namespace tervale
