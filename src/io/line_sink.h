// io/line_sink.h: where the daily file's lines go. Lines are handed over whole, so a
// failed run leaves only whole lines behind; the executable writes a file
// (io/output_file.h), tests and the fuzzer collect the bytes in memory.
#pragma once

#include <string>
#include <string_view>

namespace tervale {

class LineSink {
 public:
  virtual ~LineSink() = default;
  /// Appends one or more whole lines (with their CR LF). Throws RunFailure on failure.
  virtual void write(std::string_view lines) = 0;
  /// Hands every line written so far to the file. Throws RunFailure on failure.
  virtual void flush() = 0;
};

/// Collects the output in memory.
class StringSink final : public LineSink {
 public:
  void write(std::string_view lines) override { text.append(lines); }
  void flush() override {}
  std::string text;
};

}  // namespace tervale
