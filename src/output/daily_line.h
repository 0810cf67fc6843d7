// output/daily_line.h: the header line and the fixed-column daily summary line of 143
// characters plus CR LF, with the conversions to output units (degC, hPa, km, m/s,
// mm, cm). Formats only: which days are written is summary/summarize_day.h's
// dayQualifies, and what happens to the day state after is the record loop's finishDay;
// the fixed(w) edit of its value columns is output/fixed_decimal.h.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "day/day_state.h"

namespace tervale {

inline constexpr int kDailyLineLength = 143;

/// The values of a daily line in output units, with the placeholders the fixed line
/// writes for missing values: 9999.9 for the pressures, 999.9 for every other value.
struct DailyValues {
  float temp, dewPoint, seaLevelPressure, stationPressure, visibility, windSpeed;
  float maxWindSpeed, gust, maxTemp, minTemp, precip, snowDepth;
};

/// The day results of `day` converted to output units.
DailyValues dailyValues(const DayState& day);

/// A temperature in degrees Fahrenheit in degrees Celsius, as the daily line converts it.
float outputCelsius(float fahrenheit);

/// Room for a daily line with its CR LF.
using DailyLine = std::array<char, kDailyLineLength + 2>;

/// The header line of a new daily file, with its CR LF.
std::string_view headerLine();

/// Composes the daily line of the day in `day` (its 143 characters, without CR LF)
/// into `line`.
void composeDailyLine(const DayState& day, char* line);

/// The daily line of `day` with its CR LF, composed into `line`.
std::string_view formatDailyLine(const DayState& day, DailyLine& line);

/// The output letter of the day's precipitation source code; blank without a total.
char precipFlagLetter(const DayPrecipitation& precip);

}  // namespace tervale
