// io/gzip_member_sink.h: daily lines written as one gzip member, in front of the sink
// that takes the compressed bytes (the output file). The member is deflated with ISA-L
// where the build has it, with zlib otherwise: the library gzip input is inflated with
// (io/gzip_inflater.h). A file of several members reads as the lines of all of them, so
// an appending run adds a member after those already there.
//
// The lines are deflated in blocks of a fixed size, whatever sizes they are handed over
// in, so the compressed bytes depend only on the lines and on the library: the same for
// every thread count and chunk size. The blocks are deflated on a thread of their own, a
// couple of blocks behind the writer, so that deflating neither takes the record loop's
// time nor its caches; the compressed bytes go to the file from the writer's thread, as
// every other output byte does. Where no thread can be had, the writer deflates them
// itself, to the same bytes. Until finish() the member has no end: the layer is meant
// for outputs written all or nothing, which a failed run leaves as they were.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "io/gzip_inflater.h"
#include "io/line_sink.h"

namespace tervale {

/// One library's deflating of a gzip member, header and trailer included.
class GzipDeflater {
 public:
  virtual ~GzipDeflater() = default;
  /// Deflates `input`, the last of the member when `last`; appends what comes out to `out`.
  virtual void deflate(std::string_view input, bool last, std::string& out) = 0;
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

  void write(std::string_view lines) override;
  /// Hands the compressed bytes of every full block to the file, and flushes it; the
  /// lines of the block being filled stay here until it is full or the member ends.
  void flush() override;
  /// Ends the member: deflates the lines held and writes the trailer. With no line
  /// written at all, writes nothing when `evenEmpty` is false, else a member of no
  /// bytes, so that a new file is still a gzip file. Then flushes the file.
  void finish(bool evenEmpty);
  /// Stops deflating at once, whatever is held: for a run that has failed.
  void stop() noexcept;

 private:
  // A block on its way: its lines, then, once deflated, its compressed bytes.
  struct Block {
    std::string bytes;
    bool last = false;
  };
  static constexpr std::size_t kBlocksAhead = 2;  // handed over and not yet written

  void handOver(bool last);
  void writeDeflated(bool waitForAll);
  void deflateAside();  // the deflating thread

  LineSink& file_;
  std::unique_ptr<GzipDeflater> deflater_;
  std::string held_;  // lines of the block being filled
  bool anyLine_ = false;

  // Hand-over with the deflating thread, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> toDeflate_;
  std::deque<Block> deflated_;
  std::size_t inFlight_ = 0;  // blocks handed over whose compressed bytes are not yet taken
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::thread thread_;  // not started: the writer deflates
};

}  // namespace tervale
