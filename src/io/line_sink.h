// io/line_sink.h: where the daily file's lines go. Lines are handed over whole, so a
// failed run leaves only whole lines behind; the executable writes a file
// (io/output_file.h), tests and the fuzzer collect the bytes in memory.
//
// The reader of the input also tells the output where the lines stand with the check of
// the bytes they are built from: a compressed member is known sound only at its end,
// where its CRC and length are checked, and the days read from it before then may be
// made of damaged bytes. An output that keeps finished lines when a run fails holds
// such days back, and drops them when the check fails or never comes.
//
// A sink whose own work on the lines is heavy (the Python frame builder turns daily
// records into columns) can have the threaded run's workers do it: each worker shows the
// sink the lines it made of its chunk, on the worker's own thread, before any of them is
// written (prepare); the writer then hands on those of them it takes with what the sink
// made of them (writePrepared), in the same order and slices as plain writes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tervale {

/// What a sink made of the lines of one chunk on a worker's thread (LineSink::prepare).
class PreparedLines {
 public:
  virtual ~PreparedLines() = default;
};

class LineSink {
 public:
  virtual ~LineSink() = default;
  /// Appends one or more whole lines (with their CR LF). Throws RunFailure on failure.
  virtual void write(std::string_view lines) = 0;
  /// Called on the workers' threads, several at once, with the lines of one chunk, before
  /// any of them is written; none (the default) when the sink has nothing to make of
  /// them. Throws std::bad_alloc only, when memory runs out: the lines are then written
  /// as they are.
  virtual std::shared_ptr<const PreparedLines> prepare(std::string_view /*lines*/) { return nullptr; }
  /// Writes `lines`, which stand at byte `offset` of the lines `prepared` was made of, as
  /// write(lines) would. The sink may keep `prepared` for as long as it needs it.
  virtual void writePrepared(std::string_view lines, const std::shared_ptr<const PreparedLines>& /*prepared*/,
                             std::size_t /*offset*/) {
    write(lines);
  }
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
