// io/line_sink.h: where the daily file's lines go. Lines are handed over whole, so a
// failed run leaves only whole lines behind; the executable writes a file, tests and
// the fuzzer collect the bytes in memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tervale {

class LineSink {
 public:
  virtual ~LineSink() = default;
  /// Appends one or more whole lines (with their CR LF). Throws RunFailure on failure.
  virtual void write(std::string_view lines) = 0;
  /// Hands every line written so far to the file. Throws RunFailure on failure.
  virtual void flush() = 0;
};

/// The daily summary file, written through a large buffer with whole-line flushes.
class FileSink final : public LineSink {
 public:
  /// Opens `path`: appending when `append`, otherwise created or emptied. Throws
  /// RunFailure when it cannot be opened.
  FileSink(std::string path, bool append);
  /// Writes to the open file descriptor `fd` (standard output), named `name` in messages.
  FileSink(int fd, std::string name);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  void write(std::string_view lines) override;
  void flush() override;
  /// Flushes and closes the file; throws RunFailure when either fails.
  void close();
  /// The size of a regular file when it was opened; -1 for a pipe, terminal or device.
  long long sizeAtOpen() const { return sizeAtOpen_; }

 private:
  void fail(const char* what);

  std::string path_;
  int fd_ = -1;
  bool ownsFd_ = true;
  std::string buffer_;
  long long committed_ = -1;  // file size after the last complete flush; -1 unknown
  long long sizeAtOpen_ = -1;
};

/// Fails when `output` names an existing regular file that is also one of `inputs`:
/// emptying or appending to a file that is still being read would lose its records.
void refuseOutputOverInput(const std::string& output, const std::vector<std::string>& inputs);

/// Collects the output in memory.
class StringSink final : public LineSink {
 public:
  void write(std::string_view lines) override { text.append(lines); }
  void flush() override {}
  std::string text;
};

}  // namespace tervale
