// run/held_days.h: the daily lines and the facts of the days of one input, kept back
// until the input has been read to its end, so that an input that fails can be left out
// whole, as if it had not been named: released to the output and the run's listener
// when it stood, forgotten when it failed. Memory stays bounded whatever the input holds
// (io/held_bytes.h), past what it holds in a temporary file in the folder the run names
// (that of the output, where the output is a file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/held_bytes.h"
#include "io/line_sink.h"
#include "run/record_loop.h"

namespace tervale {

class HeldDays final : public LineSink, public DayListener {
 public:
  /// Holds past the memory bound in a temporary file in `folder` (else $TMPDIR).
  explicit HeldDays(std::string_view folder = {}, std::size_t memoryBound = HeldBytes::kMemoryBound)
      : lines_(memoryBound, std::string(folder)), days_(memoryBound, std::string(folder)) {}

  void write(std::string_view lines) override { lines_.append(lines); }
  void flush() override {}
  void dayEnded(const DayFacts& facts) override;

  /// Writes the lines held to `output`, whole lines at a time, and tells `listener` (when
  /// given) of the days held, in the order they came; then holds nothing. The days
  /// written are counted where they are made, one a write of the record loop: a write
  /// here may hand on many.
  void release(LineSink& output, DayListener* listener);
  /// Forgets what is held.
  void clear();

 private:
  // A day's facts as held: the name of the file it began in by its place among the
  // names held, the facts' own view of it cleared.
  struct Held {
    DayFacts facts;
    uint32_t file = 0;
  };

  HeldBytes lines_;
  HeldBytes days_;
  std::vector<std::string> files_;  // the files the days held begin in
};

}  // namespace tervale
