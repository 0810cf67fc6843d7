// io/held_bytes.h: bytes kept back until it is known whether they are wanted, such as
// the daily lines of a file that may still turn out bad, or of a compressed member
// before its check. They stay in memory up to a bound; past it they go to an unlinked
// temporary file (in a folder of the holder's choosing, else $TMPDIR, else /tmp), so
// that memory stays bounded whatever is held. The file is made at the first overflow
// and kept, emptied, for the next bytes held. They are given back in small pieces, read
// from the file into one piece's room at a time, so that giving back a large hold takes
// no more memory than holding it did.
//
// Where no temporary file can be made, or the one made takes no more bytes (a full
// disk), the bytes after those it took are held in memory instead, past the bound: a
// want of disk makes the run larger, never different, and a want of memory ends it as
// any other would.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tervale {

class HeldBytes {
 public:
  static constexpr std::size_t kMemoryBound = std::size_t{64} << 10;
  /// The most bytes given back at a time (a line longer than that excepted, see Cut).
  static constexpr std::size_t kPieceSize = std::size_t{64} << 10;

  /// Where release() may end a piece.
  enum class Cut {
    kAnywhere,
    /// After a line end only: each piece is whole lines, of at most the piece size
    /// unless one line alone is longer; the last piece ends where the bytes held end,
    /// with a line end or without.
    kAtLineEnds,
  };

  /// `folder`, when not empty, is where the temporary file is made first; `failingAs`
  /// begins the message of a failure ("daily.txt: cannot hold ...: ").
  explicit HeldBytes(std::size_t memoryBound = kMemoryBound, std::string folder = "", std::string failingAs = "")
      : bound_(memoryBound), folder_(std::move(folder)), failingAs_(std::move(failingAs)) {}
  ~HeldBytes();
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  /// Keeps `bytes` after those held.
  void append(std::string_view bytes);

  /// Hands every byte held to `take`, in order and in pieces of at most kPieceSize or
  /// the memory bound, whichever is smaller, cut as `cut` says; then forgets them.
  /// Throws RunFailure when the temporary file cannot be read back; failed() is then
  /// true. What `take` throws leaves the bytes held.
  void release(const std::function<void(std::string_view)>& take, Cut cut = Cut::kAnywhere);

  /// Forgets every byte held.
  void clear();

  bool empty() const { return spilled_ == 0 && memory_.empty(); }
  /// The temporary file could not be read back: what was held is not whole.
  bool failed() const { return failed_; }

 private:
  std::size_t spill(std::string_view bytes);
  std::size_t readBack(long long at, char* room, std::size_t want);
  [[noreturn]] void fail(const std::string& what, int error);

  std::size_t bound_;
  std::string folder_;   // where the file is made first, when not empty
  std::string failingAs_;
  std::string madeIn_;   // where it was
  std::string memory_;   // the bytes after those in the file
  int fd_ = -1;          // the temporary file, once one was needed
  long long spilled_ = 0;  // bytes in the file
  bool fileRefused_ = false;  // no file could be made, or it took no more: memory holds the rest
  bool failed_ = false;
};

}  // namespace tervale
