// output/daily_line.h: the header line and the fixed-column daily summary line of 143
// characters plus CR LF, with the conversions to output units (degC, hPa, km, m/s,
// mm, cm), and writeDailySummary, which ends a station-day: it writes the line when
// the day qualifies, carries precipitation over after a written line, and resets the
// day state whether or not a line was written.
#pragma once

#include <string_view>

#include "day/day_state.h"
#include "io/line_sink.h"

namespace tervale {

inline constexpr int kDailyLineLength = 143;

/// The header line of a new daily file, with its CR LF.
std::string_view headerLine();

/// Writes `value` as printf's "%.1f" writes its double value, right-justified in
/// `width` columns at `out`; a value that does not fit fills them with asterisks.
void putFixed(char* out, int width, float value);

/// Composes the daily line of the day in `day` (its 143 characters, without CR LF)
/// into `line`.
void composeDailyLine(const DayState& day, char* line);

/// Ends the station-day: line, carry-over and day reset.
void writeDailySummary(DayState& day, LineSink& output);

}  // namespace tervale
