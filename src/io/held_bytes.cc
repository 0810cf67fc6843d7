#include "io/held_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Copies up to `want` bytes held from byte `at` on (the file's, then memory's) into
// `room`; returns how many, at least one while any byte is left there.
std::size_t HeldBytes::readBack(long long at, char* room, std::size_t want) {
  if (at >= spilled_) {
    const std::size_t from = static_cast<std::size_t>(at - spilled_);
    const std::size_t n = std::min(want, memory_.size() - from);
    std::memcpy(room, memory_.data() + from, n);
    return n;
  }
  want = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(want), spilled_ - at));
  for (;;) {
    const ssize_t n = ::pread(fd_, room, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("read back", n < 0 ? errno : EIO);
    return static_cast<std::size_t>(n);
  }
}

void HeldBytes::release(const std::function<void(std::string_view)>& take, Cut cut) {
  const long long total = spilled_ + static_cast<long long>(memory_.size());
  if (total > 0) {
    // One piece's room, the bytes of a line begun in the piece before at its front; it
    // grows only for a line longer than itself.
    const std::size_t pieceSize = std::min(kPieceSize, std::max<std::size_t>(bound_, 1));
    std::string room(static_cast<std::size_t>(std::min<long long>(static_cast<long long>(pieceSize), total)), '\0');
    std::size_t begun = 0;
    for (long long at = 0; at < total;) {
      if (begun == room.size()) room.resize(2 * room.size());
      const std::size_t n = readBack(at, room.data() + begun, room.size() - begun);
      at += static_cast<long long>(n);
      const std::size_t filled = begun + n;
      std::size_t piece = filled;
      if (cut == Cut::kAtLineEnds && at < total) {
        const std::size_t lastEnd = std::string_view(room.data(), filled).rfind('\n');
        piece = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
      }
      if (piece > 0) take(std::string_view(room.data(), piece));
      begun = filled - piece;
      std::memmove(room.data(), room.data() + piece, begun);
    }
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
