// io/gzip_member_sink.h: daily lines written as one gzip member, in front of the sink
// that takes the compressed bytes (the output file). The member is deflated with ISA-L
// where the build has it, with zlib otherwise: the library gzip input is inflated with
// (io/gzip_inflater.h). A file of several members reads as the lines of all of them, so
// an appending run adds a member after those already there.
//
// The lines are deflated in blocks of a fixed size, whatever sizes they are handed over
// in, so the compressed bytes depend only on the lines and on the library: the same for
// every thread count and chunk size. Until finish() the member has no end: the layer is
// meant for outputs written all or nothing, which a failed run leaves as they were.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

  /// Writes the member to `file`, which outlives this sink.
  explicit GzipMemberSink(LineSink& file, InflaterKind library = defaultInflater());

  void write(std::string_view lines) override;
  /// Hands the compressed bytes made so far to the file, and flushes it; the lines of
  /// the block being filled stay here until it is full or the member ends.
  void flush() override;
  /// Ends the member: deflates the lines held and writes the trailer. With no line
  /// written at all, writes nothing when `evenEmpty` is false, else a member of no
  /// bytes, so that a new file is still a gzip file. Then flushes the file.
  void finish(bool evenEmpty);

 private:
  void deflateHeld(bool last);

  LineSink& file_;
  std::unique_ptr<GzipDeflater> deflater_;
  std::string held_;        // lines of the block being filled
  std::string compressed_;  // compressed bytes not yet handed to the file
  bool anyLine_ = false;
};

}  // namespace tervale
