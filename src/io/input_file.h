// io/input_file.h: an input named on the command line: a file path, or "-" for
// standard input, read plain or, when it starts with the gzip magic bytes, inflated on
// the fly (multi-member files included), with ISA-L where the build has it and with zlib
// otherwise (io/gzip_inflater.h). Inflating runs on a thread of its own, a few blocks
// ahead of the reader (block by block on the reader's own thread when no thread can be
// had), so that a compressed input costs little more than its decompression; it touches nothing but this object's buffers (and a shelf of freed
// pages kept for the next file). The inflated bytes are handed over in blocks of a
// fixed size within each member, so where a failure shows never depends on the
// inflater nor on how the compressed bytes came in.
//
// Damage to compressed data shows for sure only at the end of its member, where the
// CRC and length of the inflated bytes are checked; the damaged bytes before it may
// well have been read as records. So before a failure met in the inflated bytes is
// reported, confirmIntact() inflates to the end of the member and reports the damage
// instead when the check fails.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/gzip_inflater.h"
#include "io/page_shelf.h"
#include "io/thread_start.h"

namespace tervale {

/// The compressor whose magic bytes `head` (the first `size` bytes of a file) begins
/// with, among those that are not inflated here: "xz", "bzip2" or "zstd"; else null.
const char* otherCompressor(const unsigned char* head, std::size_t size);

/// The message for a file `name` compressed with `compressor`, naming the way to feed it.
std::string compressedWithMessage(const std::string& name, const char* compressor, bool standardInput);

class InputFile final : public ByteSource {
 public:
  /// Opens `path` ("-": standard input) as the command line reads it: an input
  /// compressed with xz, bzip2 or zstd is refused with a message that names the way to
  /// feed it. Throws RunFailure when it cannot be opened.
  explicit InputFile(const std::string& path);
  /// Reads `raw`, inflating it with `inflater` when it starts with the gzip magic bytes;
  /// when `refuseOtherCompressors`, refuses the other compressors as above. With
  /// `inflateOnItsThread` false, a compressed file is inflated by read() itself, a block
  /// at a time, on its caller's thread: for a reader that has a thread of its own.
  InputFile(std::unique_ptr<FileSource> raw, bool refuseOtherCompressors, bool standardInput = false,
            InflaterKind inflater = defaultInflater(), bool inflateOnItsThread = true);
  /// Opens `path` as the command line reads it (see above), inflating on read()'s
  /// thread unless `inflateOnItsThread`.
  InputFile(const std::string& path, bool inflateOnItsThread);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::size_t read(char* buffer, std::size_t capacity) override;
  const std::string& name() const override { return raw_->name(); }
  /// For a compressed file: inflates `member` (0: the member the last bytes read belong
  /// to) up to its end, and throws RunFailure ("compressed data is damaged in member N")
  /// when its data or its CRC and length check fail; false when reading stopped before
  /// its check. True for a plain file.
  bool confirmIntact(int member) override;
  ReadCheck lastReadCheck() const override { return lastCheck_; }
  bool knownIntact(int member) const override;
  /// A plain (not compressed) regular file: the raw file, after the bytes still held here.
  std::optional<PlainFile> plainFile() const override;

  /// Once read (and inflated, by read() itself) to its end: closes the file.
  void releaseAtEnd() override;

  /// A read waiting for the bytes of a pipe gives up soon; the inflating thread too.
  void stopReading() override { stopRequested_.store(true, std::memory_order_relaxed); }

  /// Bytes taken from the file so far (compressed bytes for a compressed file).
  long long bytesTaken() const { return bytesTaken_.load(std::memory_order_relaxed); }

 private:
  // Buffers of whole pages, mapped for each and unmapped when freed (or kept a while for
  // the next file), so that the buffers of files read one after another go back to the
  // system instead of staying in the allocator's heap.
  struct Unmap {
    Unmap() noexcept : size(0) {}
    explicit Unmap(std::size_t bytes) noexcept : size(bytes) {}
    void operator()(char* pages) const;
    std::size_t size;
  };
  using Pages = std::unique_ptr<char, Unmap>;
  static Pages mapPages(std::size_t size);

  // An inflated block handed from the inflating thread to the reader; its bytes belong
  // to one member, counted from 1.
  struct Block {
    Pages data;
    std::size_t size = 0;
    int member = 0;
  };

  std::size_t readRaw(char* buffer, std::size_t capacity);
  bool refillCompressed();
  std::size_t inflateBlock(char* buffer);
  [[noreturn]] void failCompressed(const char* what);
  [[noreturn]] void failDamaged(const char* what);
  void inflateAhead();  // the inflating thread
  bool inflateNext(std::unique_lock<std::mutex>& lock);
  std::size_t readInflated(char* buffer, std::size_t capacity);
  template <typename Ready>
  void waitForInflater(std::unique_lock<std::mutex>& lock, Ready ready);

  std::unique_ptr<FileSource> raw_;
  std::atomic<long long> bytesTaken_{0};
  bool rawAtEnd_ = false;

  // Bytes read but not yet handed out (plain input) or inflated.
  Pages block_;
  std::size_t blockAt_ = 0;
  std::size_t blockEnd_ = 0;

  bool compressed_ = false;
  bool memberEnded_ = false;  // the current gzip member has ended
  int member_ = 1;            // the gzip member being inflated
  std::unique_ptr<GzipInflater> gzip_;

  // Hand-over between the inflating thread and the reader, guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> inflated_;    // filled blocks, in order
  std::vector<Block> emptyBlocks_;
  bool inflatingEnded_ = false;   // no more blocks will come
  std::exception_ptr inflateFailure_;  // why inflating ended early, if it did
  bool failureIsDamage_ = false;  // ... and whether it was damaged compressed data
  int failureMember_ = 0;         // ... in which member
  bool stopping_ = false;
  std::atomic<bool> stopRequested_{false};  // ends the inflating thread's wait for bytes
  bool inflatingHere_ = false;    // no inflating thread: the reader inflates
  Block current_;                 // the block the reader takes bytes from
  std::size_t currentAt_ = 0;
  int readMember_ = 1;            // the member of the bytes handed out last, even once
                                  // their block went back to the inflating thread
  int membersChecked_ = 0;        // members whose check has passed
  bool handedOut_ = false;        // bytes have been handed out
  ReadCheck lastCheck_;           // what the last read says of the check
  Thread inflatingThread_;
};

}  // namespace tervale
