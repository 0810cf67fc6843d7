// run/line_reader.h: splits the input into lines on a large buffer and counts them,
// so every error can name its line. A line ends at LF; a CR right before the LF is
// not part of the line; a last line without LF is a line. Only the first `holdLimit`
// bytes of a longer line are kept (the rest cannot matter to the record layout), and
// such a line is marked as cut; memory stays constant whatever the input.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/byte_source.h"

namespace tervale {

class LineReader {
 public:
  static constexpr std::size_t kDefaultReadSize = std::size_t{1} << 20;

  /// Reads `source` (not owned) in reads of at most `readSize` bytes and keeps at most
  /// `holdLimit` bytes of each line.
  LineReader(ByteSource& source, std::size_t holdLimit, std::size_t readSize = kDefaultReadSize);

  /// Makes the first read, so that an input that cannot be read fails before any
  /// output is opened. Called by next() when it was not called before.
  void prime();

  /// The next line, valid until the following call; false at the end of the input.
  /// `cut` is set when the line was longer than the hold limit and only its first
  /// `holdLimit` bytes are given.
  bool next(std::string_view& line, bool& cut);

  /// 1-based number of the line last returned by next(); 0 before the first.
  long long lineNumber() const { return lineNumber_; }
  const std::string& sourceName() const { return source_.name(); }

 private:
  bool fill();  // reads more bytes after end_; false at end of input

  ByteSource& source_;
  std::size_t holdLimit_;
  std::size_t readSize_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // start of the line being split
  std::size_t scan_ = 0;   // bytes before this hold no LF
  std::size_t end_ = 0;    // end of the bytes read
  bool primed_ = false;
  bool atEnd_ = false;
  long long lineNumber_ = 0;
};

}  // namespace tervale
