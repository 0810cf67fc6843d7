// io/gzip_member_sink.h: daily lines written as one gzip member, in front of the sink
// that takes the compressed bytes (the output file). The member is deflated with ISA-L
// where the build has it, with zlib otherwise: the library gzip input is inflated with
// (io/gzip_inflater.h). A file of several members reads as the lines of all of them, so
// an appending run adds a member after those already there.
//
// The lines are deflated in blocks of a fixed size, whatever sizes they are handed over
// in, so the compressed bytes depend only on the lines and on the library: the same for
// every thread count and chunk size. The blocks are deflated on a thread of their own, one
// block behind the writer, so that deflating neither takes the record loop's time nor its
// caches; the compressed bytes go to the file from the writer's thread, as every other
// output byte does. The rooms of the lines and of the compressed bytes go round between
// the two threads, so that the layer holds two blocks of lines and two of compressed
// bytes however long the member. Where no thread can be had, the writer deflates them
// itself, to the same bytes. Until finish() the member has no end.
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

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "io/gzip_inflater.h"
#include "io/held_bytes.h"
#include "io/line_sink.h"
#include "io/thread_start.h"

namespace tervale {

/// How far a call to the deflater takes the member.
enum class DeflateEnd {
  kMore,    // more input follows: the deflater may keep some of it back
  kSync,    // the bytes out so far inflate to every byte of input so far; the member stays open
  kMember,  // the last input: the member ends with its trailer
};

/// One library's deflating of a gzip member, header and trailer included.
class GzipDeflater {
 public:
  virtual ~GzipDeflater() = default;
  /// Deflates `input` as `end` says; appends what comes out to `out`.
  virtual void deflate(std::string_view input, DeflateEnd end, std::string& out) = 0;
};

/// A deflater of `library` (which must be built in). Throws std::bad_alloc when it
/// cannot get its memory.
std::unique_ptr<GzipDeflater> makeGzipDeflater(InflaterKind library);

class GzipMemberSink final : public LineSink {
 public:
  /// Bytes of lines deflated at a time.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 18;

  /// Writes the member to `file`, which outlives this sink; with `deflateAside`, on a
  /// thread of its own when one can be started.
  explicit GzipMemberSink(LineSink& file, InflaterKind library = defaultInflater(), bool deflateAside = true);
  /// Stops the deflating thread; a member not finished is left without its end.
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
  // A block on its way: its lines, then, once deflated, its compressed bytes.
  struct Block {
    std::string bytes;
    DeflateEnd end = DeflateEnd::kMore;
  };
  static constexpr std::size_t kBlocksAhead = 1;  // handed over and not yet written
  // Room for a block's compressed bytes: daily lines deflate about five to one, so a
  // block's seldom need more.
  static constexpr std::size_t kCompressedRoom = kBlockSize / 2;

  void addToBlocks(std::string_view lines);
  void handOver(DeflateEnd end);
  void writeDeflated(bool waitForAll);
  void deflateAside();  // the deflating thread

  LineSink& file_;
  std::unique_ptr<GzipDeflater> deflater_;
  std::string block_;  // lines of the block being filled
  bool anyLine_ = false;  // a line has gone into a block
  bool ended_ = false;    // finished, or cut short
  std::unique_ptr<HeldBytes> unchecked_;  // where lines wait for their check, when they do
  bool holding_ = false;                  // ... and they do now

  // Hand-over with the deflating thread, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> toDeflate_;
  std::deque<Block> deflated_;
  std::size_t inFlight_ = 0;  // blocks handed over whose compressed bytes are not yet taken
  std::string spare_;         // the room of a deflated block's lines, for the next block
  std::vector<std::string> compressedRooms_;  // rooms for compressed bytes, not in use
  std::exception_ptr failure_;
  bool stopping_ = false;
  Thread thread_;  // not started: the writer deflates
};

}  // namespace tervale
