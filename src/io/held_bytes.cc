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
  if (!fileRefused_ && memory_.size() + bytes.size() > bound_) {
    // The memory held does not grow past its bound while the file takes bytes: what it
    // holds goes to the file first, and bytes that would not fit at all go there straight.
    memory_.erase(0, spill(memory_));
    if (memory_.empty() && bytes.size() > bound_) bytes.remove_prefix(spill(bytes));
  }
  if (memory_.capacity() < bound_) memory_.reserve(bound_);
  memory_.append(bytes);
}

std::size_t HeldBytes::spill(std::string_view bytes) {
  if (fd_ < 0) {
    madeIn_ = folder_.empty() ? temporaryFolder() : folder_;
    fd_ = unlinkedFile(madeIn_);
    if (fd_ < 0 && !folder_.empty()) {
      madeIn_ = temporaryFolder();
      fd_ = unlinkedFile(madeIn_);
    }
    if (fd_ < 0) {
      fileRefused_ = true;
      return 0;
    }
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(spilled_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file holds what it took; what it did not take stays in memory.
      fileRefused_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
    spilled_ += n;
  }
  return done;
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
  // Held past the bound when no file took them: in pieces of the bound all the same.
  for (std::string_view rest = memory_; !rest.empty();) {
    const std::size_t n = std::min(rest.size(), std::max<std::size_t>(bound_, 1));
    take(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  clear();
}

void HeldBytes::clear() {
  memory_.clear();
  if (memory_.capacity() > bound_) memory_.shrink_to_fit();  // held past the bound: let it go
  if (spilled_ > 0 && ::ftruncate(fd_, 0) != 0) {
    // The file stays as long as it was; later bytes are written over it from the start.
  }
  spilled_ = 0;
  // A file that took no more may take bytes again once emptied (the disk has room
  // again); where none could be made, none is tried again.
  fileRefused_ = fd_ < 0 && fileRefused_;
}

}  // namespace tervale
