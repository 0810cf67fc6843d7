// run/carry_over.h: what a station-day hands to the station's next day. At the end of a
// day (after its summary, its line and the day reset), the day state holds:
//   - the run settings, which every day of the run shares;
//   - the fields of the record that closed the day, which the next day's first record
//     overwrites before anything reads them;
//   - the day accumulators and results, back at their start values, with the identity
//     of the closing record, which that record's accumulation sets again;
//   - working values of the day's summary (the wind and temperature differences, the
//     snow depth change, the trace-day mark, the raw depths of the precipitation groups),
//     each written before it is read on any later day, and weatherSeenFlag, cleared;
//   - memos that only spare work (the reporting practice of a station-year, the control
//     section last decoded, the pressure floor of an elevation), which give the same
//     values whatever they hold;
//   - and this: the precipitation totals and reporting hours carried to the next day,
//     and the previous snow depth.
// So from the end of a day on, what the loop computes depends only on the records that
// follow, the run settings and this carry-over. Two runs over the same lines that hold
// the same carry-over at the end of the same day go on identically: every later line,
// day, warning and failure is the same. The threaded run leans on that: a chunk
// summarized from the start state of the run, as if a station began with it, is taken
// as it is from the first end of a day where its carry-over equals the true one
// (run/ordered_writer.h).
#pragma once

#include <bit>
#include <cstdint>

#include "day/day_state.h"

namespace tervale {

struct DayCarryOver {
  float previousDayPrecipA = 0.0f;
  float previousDayPrecipB = 0.0f;
  int32_t previousPrecipHourA = kNoHour;
  int32_t previousPrecipHourB = kNoHour;
  int32_t previousPrecipHourC = kNoHour;
  float previousSnowDepth = kMissingSpeed;

  /// Equal bit for bit, so that equal carry-overs cannot act differently (0.0 and -0.0
  /// are told apart).
  bool sameAs(const DayCarryOver& other) const {
    return std::bit_cast<uint32_t>(previousDayPrecipA) == std::bit_cast<uint32_t>(other.previousDayPrecipA) &&
           std::bit_cast<uint32_t>(previousDayPrecipB) == std::bit_cast<uint32_t>(other.previousDayPrecipB) &&
           previousPrecipHourA == other.previousPrecipHourA && previousPrecipHourB == other.previousPrecipHourB &&
           previousPrecipHourC == other.previousPrecipHourC &&
           std::bit_cast<uint32_t>(previousSnowDepth) == std::bit_cast<uint32_t>(other.previousSnowDepth);
  }
};

/// The carry-over the day state holds.
inline DayCarryOver carryOverOf(const DayState& day) {
  DayCarryOver carried;
  carried.previousDayPrecipA = day.precip.previousDayPrecipA;
  carried.previousDayPrecipB = day.precip.previousDayPrecipB;
  carried.previousPrecipHourA = day.precip.previousPrecipHourA;
  carried.previousPrecipHourB = day.precip.previousPrecipHourB;
  carried.previousPrecipHourC = day.precip.previousPrecipHourC;
  carried.previousSnowDepth = day.previousSnowDepth;
  return carried;
}

/// Puts `carried` into the day state.
inline void setCarryOver(DayState& day, const DayCarryOver& carried) {
  day.precip.previousDayPrecipA = carried.previousDayPrecipA;
  day.precip.previousDayPrecipB = carried.previousDayPrecipB;
  day.precip.previousPrecipHourA = carried.previousPrecipHourA;
  day.precip.previousPrecipHourB = carried.previousPrecipHourB;
  day.precip.previousPrecipHourC = carried.previousPrecipHourC;
  day.previousSnowDepth = carried.previousSnowDepth;
}

}  // namespace tervale
