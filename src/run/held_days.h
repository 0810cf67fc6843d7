// run/held_days.h: the daily lines and the facts of the days of one input, kept back
// until the input has been read to its end, so that an input that fails can be left out
// whole, as if it had not been named: released to the output and the run's listener
// when it stood, forgotten when it failed. Memory stays bounded whatever the input holds
// (io/held_bytes.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "io/held_bytes.h"
#include "io/line_sink.h"
#include "run/record_loop.h"

namespace tervale {

class HeldDays final : public LineSink, public DayListener {
 public:
  void write(std::string_view lines) override;
  void flush() override {}
  void dayEnded(const DayFacts& facts) override;

  /// Writes the lines held to `output`, whole lines at a time, and tells `listener` (when
  /// given) of the days held, in the order they came; then holds nothing. Returns the
  /// number of lines written.
  long long release(LineSink& output, DayListener* listener);
  /// Forgets what is held.
  void clear();
  /// What was held is not whole: the run cannot go on.
  bool failed() const { return lines_.failed() || days_.failed(); }

 private:
  // A day's facts as held: the file it began in by its place among the names held.
  struct Packed {
    long long line = 0;
    long long records = 0;
    int32_t station = 0, wban = 0, year = 0, month = 0, day = 0;
    int32_t tempCount = 0;
    float refusedMeanTemp = 0.0f, brokenLimit = 0.0f;
    uint32_t file = 0;
    bool written = false, selected = false;
  };

  HeldBytes lines_;
  HeldBytes days_;
  long long lineCount_ = 0;
  std::vector<std::string> files_;  // the files the days held begin in
};

}  // namespace tervale
