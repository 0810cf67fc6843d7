// io/line_sink.h: where the daily file's lines go. Lines are handed over whole, so a
// failed run leaves only whole lines behind; the executable writes a file
// (io/output_file.h), tests and the fuzzer collect the bytes in memory.
//
// The reader of the input also tells the output where the lines stand with the check of
// the bytes they are built from: a compressed member is known sound only at its end,
// where its CRC and length are checked, and the days read from it before then may be
// made of damaged bytes. An output that keeps finished lines when a run fails holds
// such days back, and drops them when the check fails or never comes.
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
  /// The lines written from here on may be built from bytes whose check is still to
  /// come. Said once until checkedSoFar(); saying it again changes nothing.
  virtual void uncheckedFromHere() {}
  /// Every line written so far is built from bytes that have checked out.
  virtual void checkedSoFar() {}
};

/// Counts the daily lines handed on to another sink (each write() hands on one day's
/// line), passing on everything else.
class CountingSink final : public LineSink {
 public:
  explicit CountingSink(LineSink& inner) : inner_(inner) {}
  void write(std::string_view lines) override {
    inner_.write(lines);
    ++linesWritten;
  }
  void flush() override { inner_.flush(); }
  void uncheckedFromHere() override { inner_.uncheckedFromHere(); }
  void checkedSoFar() override { inner_.checkedSoFar(); }
  long long linesWritten = 0;

 private:
  LineSink& inner_;
};

/// Collects the output in memory.
class StringSink final : public LineSink {
 public:
  void write(std::string_view lines) override { text.append(lines); }
  void flush() override {}
  std::string text;
};

}  // namespace tervale
