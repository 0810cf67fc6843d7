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

namespace {

// The length of the first piece of whole lines at the front of `bytes`: as many as fit in
// `pieceSize`, or the first alone when it is longer; 0 when no line ends there.
std::size_t wholeLinesPiece(std::string_view bytes, std::size_t pieceSize) {
  const std::size_t firstEnd = bytes.find('\n');
  if (firstEnd == std::string_view::npos) return 0;
  if (firstEnd + 1 >= pieceSize) return firstEnd + 1;
  return bytes.substr(0, std::min(bytes.size(), pieceSize)).rfind('\n') + 1;
}

}  // namespace

void HeldBytes::release(const std::function<void(std::string_view)>& take, Cut cut) {
  const long long total = spilled_ + static_cast<long long>(memory_.size());
  if (total > 0) {
    // One piece's room; at line ends, the bytes of a line begun in the read before stay
    // at its front, and the room grows only for a line longer than itself.
    const std::size_t pieceSize = std::min(kPieceSize, std::max<std::size_t>(bound_, 1));
    std::string room(static_cast<std::size_t>(std::min<long long>(static_cast<long long>(pieceSize), total)), '\0');
    std::size_t filled = 0;
    for (long long at = 0; at < total;) {
      if (filled == room.size()) room.resize(2 * room.size());
      const std::size_t n = readBack(at, room.data() + filled, room.size() - filled);
      at += static_cast<long long>(n);
      filled += n;
      std::string_view rest(room.data(), filled);
      if (cut == Cut::kAtLineEnds) {
        while (const std::size_t piece = wholeLinesPiece(rest, pieceSize)) {
          take(rest.substr(0, piece));
          rest.remove_prefix(piece);
        }
      }
      // Cut anywhere, each read goes as it came; the last bytes go whether a line ends
      // them or not.
      if (cut == Cut::kAnywhere || at == total) {
        if (!rest.empty()) take(rest);
        rest = {};
      }
      if (!rest.empty()) std::memmove(room.data(), rest.data(), rest.size());
      filled = rest.size();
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
