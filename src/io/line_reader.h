// io/line_reader.h: splits the input into lines on a large buffer and counts them,
// so every error can name its line. A line ends at LF; a CR right before the LF is
// not part of the line; a last line without LF is a line. Only the first `holdLimit`
// bytes of a longer line are kept (the rest cannot matter to the record layout), and
// such a line is marked as cut and handed out as soon as its head is read; memory stays
// constant whatever the input.
//
// Several sources may follow one another, as the lines of one stream: each source's
// last line ends at the end of that source, whether or not it has a line feed, and
// every line is named by its source and its line number there.
//
// The reader tells the output where the lines stand with the check of compressed input
// (io/line_sink.h): at the read that gives the first bytes of a member it says that the
// lines so far are checked and the next may not be; at the end of a source, that the
// lines so far are checked. So the days built from a member's bytes are those written
// between the two, whatever the size of the reads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"
#include "io/line_sink.h"
#include "io/newline_mask.h"

namespace tervale {

class LineReader {
 public:
  static constexpr std::size_t kDefaultReadSize = std::size_t{1} << 18;

  /// Reads `source` (not owned) in reads of at most `readSize` bytes and keeps at most
  /// `holdLimit` bytes of each line.
  LineReader(ByteSource& source, std::size_t holdLimit, std::size_t readSize = kDefaultReadSize);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// Where the bytes go on when a source ends: returns the next source (not owned, alive
  /// until the following call), or nullptr when there is none.
  void setFollowingSources(std::function<ByteSource*()> nextSource) { nextSource_ = std::move(nextSource); }

  /// Makes the first read, so that an input that cannot be read fails before any
  /// output is opened. Called by next() when it was not called before.
  void prime();

  /// The next line, valid until the following call; false at the end of the input.
  /// `cut` is set when the line was longer than the hold limit and only its first
  /// `holdLimit` bytes are given.
  bool next(std::string_view& line, bool& cut) {
    cut = false;
    if ((blockMask_ | stretchBlocks_) != 0) {
      // The common case, inline: the next LF was found by the last stretch search, the
      // line is within the hold limit.
      if (blockMask_ == 0) takeBlock();
      const char* data = data_;
      const std::size_t at = blockBase_ + lowestBit(blockMask_);
      std::size_t length = at - begin_;
      if (length > 0 && data[at - 1] == '\r') --length;
      if (length <= holdLimit_) {
        blockMask_ &= blockMask_ - 1;  // this LF is taken
        line = std::string_view(data + begin_, length);
        ++lineNumber_;
        ++linesRead_;
        begin_ = scan_ = at + 1;
        return true;
      }
    }
    return nextSlowly(line, cut);
  }

  /// 1-based number, within its file, of the line last returned by next(); 0 before the first.
  long long lineNumber() const { return lineNumber_; }
  /// The name of the file of the line last returned by next().
  const std::string& sourceName() const { return lineSourceName_; }
  /// Which source the line last returned by next() came from: 1 for the first, one more
  /// for each later source a line came from.
  long long sourceOrdinal() const { return lineSourceOrdinal_; }
  /// Asks the source being read whether its bytes were damaged (ByteSource::confirmIntact),
  /// before a failure met in them is reported: true when they are known sound.
  bool confirmSourceIntact() { return source_->confirmIntact(0); }
  /// The same without waiting (ByteSource::knownIntact).
  bool sourceKnownIntact() const { return source_->knownIntact(0); }
  /// Tells `output` from now on where the lines stand with the check of their bytes
  /// (and, when lines read so far await it, that at once); nullptr: nobody.
  void reportChecksTo(LineSink* output);
  /// The compressed member of the bytes read last (ByteSource::ReadCheck), 0 for others.
  int memberRead() const { return memberRead_; }
  /// Lines returned so far, over all sources.
  long long linesRead() const { return linesRead_; }

 private:
  static constexpr std::size_t kBlock = 64;  // bytes searched for LFs at once
  // Blocks passed over by one search for the blocks that hold an LF: 4 KiB, a dozen
  // records.
  static constexpr std::size_t kStretchBlocks = 64;

  // Position of the lowest set bit of `bits`, which is not 0: a marked block holds an LF.
  static std::size_t lowestBit(uint64_t bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }
  bool nextSlowly(std::string_view& line, bool& cut);  // every case of next()
  bool fill();  // reads more bytes of the current source after end_; false at its end
  bool fillOwn();                      // ... into the reader's own buffer
  bool fillLent(BlockLender& lender);  // ... by taking the source's next block
  void noteCheck(bool gaveBytes);      // after a read: what it says of the check
  void giveBackLent();                 // a block lent by the current source, once done with
  // Hands out the next line of the current source; false when the source has no more.
  bool nextOfSource(std::string_view& line, bool& cut);
  bool moveToNextSource();  // false when there is none
  void takeLine();          // counts the line handed out
  // Drops the rest of a cut line up to its LF or the end of its source.
  void skipTail();
  // Offset of the first LF at or after scan_ and before end_ that is not taken yet, or
  // kNoLineFeed; the caller takes it by clearing its bit in blockMask_.
  std::size_t findLineFeed();
  // Marks the blocks of the next stretch after searched_ (after scan_ once the buffer
  // changed) that hold an LF; false when all bytes read are searched.
  bool searchStretch();
  // Makes the first block of the stretch that holds an LF the block being taken.
  void takeBlock() {
    const std::size_t base = stretchBase_ + kBlock * lowestBit(stretchBlocks_);
    stretchBlocks_ &= stretchBlocks_ - 1;
    blockBase_ = base;
    blockMask_ = newlineMask(data_ + base);
  }
  void forgetSearch();    // after the bytes of the buffer changed or scan_ moved past LFs
  void clearBeyondEnd();  // after end_ changed or bytes moved

  ByteSource* source_;
  std::function<ByteSource*()> nextSource_;
  std::size_t holdLimit_;
  std::size_t readSize_;
  // The bytes being split, the offsets below counted from data_: the reader's own
  // buffer, or a block lent by the source, or before either an empty block.
  char* data_;
  std::unique_ptr<char[]> own_;  // made at the first read of a source that lends nothing
  std::size_t ownSize_;
  BlockLender::Block lent_;  // the block data_ is in, when it is lent
  char noBytes_[kBlock] = {};
  std::size_t begin_ = 0;  // start of the line being split
  std::size_t scan_ = 0;   // bytes before this hold no LF
  std::size_t end_ = 0;    // end of the bytes read
  // The LF search. The LFs not yet taken at or after scan_ and before searched_ are
  // those of blockMask_ (bit i for byte blockBase_ + i) and those of the blocks marked in
  // stretchBlocks_ (bit b for the 64 bytes at stretchBase_ + 64 b). searchValid_ is
  // false once the buffer has changed: the search then starts again at scan_.
  std::size_t blockBase_ = 0;
  uint64_t blockMask_ = 0;
  std::size_t stretchBase_ = 0;
  uint64_t stretchBlocks_ = 0;
  std::size_t searched_ = 0;
  bool searchValid_ = false;
  bool primed_ = false;
  bool sourceEnded_ = false;   // the current source has given all its bytes
  bool skippingTail_ = false;  // the line last handed out was cut; its rest is still to drop
  bool sourceChanged_ = false;  // the next line handed out is the first of source_
  LineSink* checks_ = nullptr;  // told where the lines stand with the check
  bool unchecked_ = false;      // lines from bytes whose check is still to come may be read
  int memberRead_ = 0;
  std::string lineSourceName_;
  long long lineSourceOrdinal_ = 1;
  long long lineNumber_ = 0;
  long long linesRead_ = 0;
};

}  // namespace tervale
