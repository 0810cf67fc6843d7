// output/daily_line.h: the header line and the fixed-column daily summary line of 143
// characters plus CR LF, with the conversions to output units (degC, hPa, km, m/s,
// mm, cm). Formats only: which days are written, and what happens to the day state
// after, is the record loop's finishDay.
#pragma once

#include <array>
#include <string_view>

#include "day/day_state.h"

namespace tervale {

inline constexpr int kDailyLineLength = 143;

/// Room for a daily line with its CR LF.
using DailyLine = std::array<char, kDailyLineLength + 2>;

/// The header line of a new daily file, with its CR LF.
std::string_view headerLine();

/// Writes `value` as printf's "%.1f" writes its double value, right-justified in
/// `width` columns at `out`; a value that does not fit fills them with asterisks.
void putFixed(char* out, int width, float value);

/// Composes the daily line of the day in `day` (its 143 characters, without CR LF)
/// into `line`.
void composeDailyLine(const DayState& day, char* line);

/// The daily line of `day` with its CR LF, composed into `line`.
std::string_view formatDailyLine(const DayState& day, DailyLine& line);

/// True for a day that gets a daily line: four hourly temperatures or more and a mean.
bool dayQualifies(const DayState& day);

/// The output letter of the day's precipitation source code; blank without a total.
char precipFlagLetter(const DayPrecipitation& precip);

}  // namespace tervale
