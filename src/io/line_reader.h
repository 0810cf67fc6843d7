// io/line_reader.h: splits the input into lines on a large buffer and counts them,
// so every error can name its line. A line ends at LF; a CR right before the LF is
// not part of the line; a last line without LF is a line. Only the first `holdLimit`
// bytes of a longer line are kept (the rest cannot matter to the record layout), and
// such a line is marked as cut and handed out as soon as its head is read; memory stays
// constant whatever the input.
//
// Several sources may follow one another: their bytes form one stream, exactly as if
// the files were concatenated, while every line is named by the file it begins in and
// its line number there.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"

namespace tervale {

class LineReader {
 public:
  static constexpr std::size_t kDefaultReadSize = std::size_t{1} << 20;

  /// Reads `source` (not owned) in reads of at most `readSize` bytes and keeps at most
  /// `holdLimit` bytes of each line.
  LineReader(ByteSource& source, std::size_t holdLimit, std::size_t readSize = kDefaultReadSize);

  /// Where the bytes go on when a source ends: returns the next source (not owned, alive
  /// until the following call), or nullptr when there is none.
  void setFollowingSources(std::function<ByteSource*()> nextSource) { nextSource_ = std::move(nextSource); }

  /// Makes the first read, so that an input that cannot be read fails before any
  /// output is opened. Called by next() when it was not called before.
  void prime();

  /// The next line, valid until the following call; false at the end of the input.
  /// `cut` is set when the line was longer than the hold limit and only its first
  /// `holdLimit` bytes are given.
  bool next(std::string_view& line, bool& cut);

  /// 1-based number, within its file, of the line last returned by next(); 0 before the first.
  long long lineNumber() const { return lineNumber_; }
  /// The name of the file the line last returned by next() begins in.
  const std::string& sourceName() const { return lineSourceName_; }
  /// Lines returned so far, over all sources.
  long long linesRead() const { return linesRead_; }

 private:
  // The bytes from `offset` of the buffer on come from the source named `name`.
  struct SourceStart {
    std::size_t offset;
    std::string name;
  };

  bool fill();  // reads more bytes after end_; false at end of input
  std::size_t readMore(char* into, std::size_t room);
  // Counts the line [lineBegin, lineEnd) (lineEnd: its LF) in the file it begins in.
  void takeLine(std::size_t lineBegin, std::size_t lineEnd);
  // Sources whose bytes begin at or before `lineEnd` began inside the current line.
  void settleSourcesWithin(std::size_t lineEnd);
  // Drops the rest of a cut line up to its LF; false at the end of the input.
  bool skipTail();

  ByteSource* source_;
  std::function<ByteSource*()> nextSource_;
  std::size_t holdLimit_;
  std::size_t readSize_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // start of the line being split
  std::size_t scan_ = 0;   // bytes before this hold no LF
  std::size_t end_ = 0;    // end of the bytes read
  bool primed_ = false;
  bool atEnd_ = false;
  bool skippingTail_ = false;  // the line last handed out was cut; its rest is still to drop
  std::deque<SourceStart> sourceStarts_;  // sources whose first line is still to come
  std::string lineSourceName_;
  bool nextLineContinues_ = false;  // the next line begins in a file that began mid-line
  std::string continuedName_;
  long long lineNumber_ = 0;
  long long linesRead_ = 0;
};

}  // namespace tervale
