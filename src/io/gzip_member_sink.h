// io/gzip_member_sink.h: daily lines written as one gzip member, in front of the sink
// that takes the compressed bytes (the output file). A file of several members reads as
// the lines of all of them, so an appending run adds a member after those already there.
//
// The member is deflated with zlib at level 1, whichever library inflates the input
// (io/gzip_inflater.h): zlib's deflate makes its bytes from the input and its settings
// alone. ISA-L's level-1 deflate, streaming or one block at a time, also depends on the
// address of its state: a fresh state in a few 64 KiB blocks of the address space picks
// another match now and then, so that the same lines gave other bytes (inflating to the
// same lines) about once in several thousand runs.
//
// The lines are deflated in blocks of a fixed size, whatever sizes they are handed over
// in, each from a fresh state that may refer back into the last 32 KiB of the block
// before, and ended on a byte boundary so that the blocks join into one deflate stream;
// the sink writes the header before them and the CRC and length after. A block's bytes
// depend only on its lines, the block before's and the zlib the program runs with, so the
// member's are the same for every thread count, chunk size, inflater and run, and however
// many blocks are deflated at once. The blocks are deflated on threads of their own, a
// block each: one to begin with, more (up to four) when the lines come faster than those
// there deflate them, so that deflating neither takes the record loop's time nor its
// caches; the compressed bytes go to the file from the writer's thread, in the blocks'
// order, as every other output byte does. The rooms of the lines and of the compressed
// bytes go round between the threads, so that however long the member the layer holds a
// block of lines and one of compressed bytes for each deflating thread, and one more of
// each. Where no thread
// can be had, the writer deflates them itself, to the same bytes. Until finish() the
// member has no end.
//
// Compressed bytes cannot be cut back at a line, so the days of a compressed input
// member whose check is still to come (io/line_sink.h) are dealt with here, not by the
// file:
// - An output written all or nothing (a temporary file, a file cut back to its start)
//   drops every byte of a failed run: the check marks change nothing.
// - An output that keeps what a failed run has written (a FIFO, a device) is given a
//   place to hold lines (holdUncheckedIn): the lines of a member not yet checked wait
//   there and are deflated once it checks out, so that no compressed byte handed to the
//   file holds a day that may be dropped. The deflater sees the same lines in the same
//   blocks as ever, so the bytes stay those of an output that holds nothing. A failed
//   run's member is ended by cutShort(): the checked lines not yet deflated are deflated
//   with a sync flush, so that the bytes written inflate to exactly the checked lines,
//   whole, and the missing trailer tells a reader that the member was cut short.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "io/held_bytes.h"
#include "io/line_sink.h"
#include "io/thread_start.h"

namespace tervale {

/// How a block of lines ends.
enum class DeflateEnd {
  kMore,    // more blocks follow: the bytes end on a byte boundary, the next block's join on
  kSync,    // the bytes out so far inflate to every line so far; the member stays open
  kMember,  // the last block: the member ends with its trailer
};

/// The deflating of one block of a member's lines, as raw deflate data; the member's
/// header and trailer go around the blocks' bytes.
class GzipDeflater {
 public:
  virtual ~GzipDeflater() = default;
  /// Deflates `lines`, which may refer back into `before` (the last lines of the block
  /// before), and ends them as `end` says; appends what comes out to `out`. Returns the
  /// CRC-32 of `lines`. The bytes depend on these arguments alone.
  virtual std::uint32_t deflate(std::string_view before, std::string_view lines, DeflateEnd end,
                                std::string& out) = 0;
};

/// Throws std::bad_alloc when it cannot get its memory.
std::unique_ptr<GzipDeflater> makeGzipDeflater();

class GzipMemberSink final : public LineSink {
 public:
  /// Bytes of lines deflated at a time.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 18;

  /// Writes the member to `file`, which outlives this sink; with `deflateAside`, on
  /// threads of their own when they can be started.
  explicit GzipMemberSink(LineSink& file, bool deflateAside = true);
  /// Stops the deflating threads; a member not finished is left without its end.
  ~GzipMemberSink() override;
  GzipMemberSink(const GzipMemberSink&) = delete;
  GzipMemberSink& operator=(const GzipMemberSink&) = delete;

  /// For an output that keeps what a failed run has written: from uncheckedFromHere()
  /// to checkedSoFar(), the lines are held in `unchecked` until they check out, and
  /// cutShort() ends the member of a failed run. Called before any line is written.
  void holdUncheckedIn(std::unique_ptr<HeldBytes> unchecked);

  void write(std::string_view lines) override;
  void uncheckedFromHere() override;
  void checkedSoFar() override;
  /// Hands the compressed bytes of every full block to the file, and flushes it; the
  /// lines of the block being filled stay here until it is full or the member ends.
  void flush() override;
  /// Ends the member: deflates the lines held and writes the trailer. With no line
  /// written at all, writes nothing when `evenEmpty` is false, else a member of no
  /// bytes, so that a new file is still a gzip file. Then flushes the file. A run that
  /// ended well has read every input member to its check: lines still held stand.
  void finish(bool evenEmpty);
  /// The run has failed: drops the lines not yet checked and, where lines are held
  /// (holdUncheckedIn), deflates the checked ones not yet deflated with a sync flush and
  /// hands those bytes to the file, which then keeps a member without its end that
  /// inflates to whole lines. Where no line has been deflated, nothing is handed on.
  /// Stops deflating; a failure on the way leaves the member as it stands.
  void cutShort() noexcept;
  /// Stops deflating at once, whatever is held: for a run that has failed.
  void stop() noexcept;

 private:
  // A block on its way: the last lines of the block before and its own lines, then, once
  // deflated, its compressed bytes and the CRC-32 of its lines.
  struct Block {
    std::string bytes;
    std::size_t before = 0;  // bytes of lines at the front that are the block before's
    std::size_t lines = 0;
    std::uint64_t number = 0;  // of the member's blocks, from 0
    DeflateEnd end = DeflateEnd::kMore;
    std::uint32_t crc = 0;
  };
  // At most this many deflating threads: a second and further ones start when the lines
  // come faster than those there deflate them (a run over many cores).
  static constexpr std::size_t kMostDeflaters = 4;
  // How much of the block before a block may refer back to: the whole reach of deflate.
  static constexpr std::size_t kReachBack = std::size_t{1} << 15;
  // Room for a block's compressed bytes: daily lines deflate about five to one, so a
  // block's seldom need more.
  static constexpr std::size_t kCompressedRoom = kBlockSize / 2;

  void addToBlocks(std::string_view lines);
  void handOver(DeflateEnd end);
  bool startDeflater();
  void writeDeflated(bool waitForAll);
  void writeBlock(const Block& block);
  void deflateAside(GzipDeflater& deflater);  // a deflating thread

  LineSink& file_;
  std::array<std::unique_ptr<GzipDeflater>, kMostDeflaters> deflaters_;
  std::string block_;       // the block being filled: the block before's last lines, then its own
  std::size_t before_ = 0;  // ... the first of them
  std::uint64_t handedOver_ = 0;  // blocks handed over
  bool anyLine_ = false;          // a line has gone into a block
  bool ended_ = false;            // finished, or cut short
  std::unique_ptr<HeldBytes> unchecked_;  // where lines wait for their check, when they do
  bool holding_ = false;                  // ... and they do now
  bool releasing_ = false;                // the lines held come out at once: no more threads for them
  // The member so far, on the writer's side.
  bool headerWritten_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;

  // Hand-over with the deflating threads, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> toDeflate_;
  std::deque<Block> deflated_;  // in the order of their numbers
  std::size_t inFlight_ = 0;    // blocks handed over and not yet written
  std::uint64_t nextToWrite_ = 0;
  std::vector<std::string> lineRooms_;        // rooms of deflated blocks' lines, for the next blocks
  std::vector<std::string> compressedRooms_;  // rooms for compressed bytes, not in use
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::array<Thread, kMostDeflaters> threads_;
  std::size_t threadsStarted_ = 0;  // none: the writer deflates
  bool aside_ = false;              // more threads may be started
};

}  // namespace tervale
