// output/daily_line.h: the header line and the fixed-column daily summary line of 143
// characters plus CR LF, with the conversions to output units (degC, hPa, km, m/s,
// mm, cm). Formats only: which days are written, and what happens to the day state
// after, is the record loop's finishDay.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "day/day_state.h"

namespace tervale {

inline constexpr int kDailyLineLength = 143;

/// How the daily lines are written: the fixed-column line, a comma-separated row, or
/// the bytes of the day's DailyRecord (output/daily_record.h) for a reader in the same
/// process, with no header.
enum class DailyFormat { fixed, csv, record };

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

/// Room that formatFixed needs.
inline constexpr std::size_t kFixedTextSize = 64;

/// Writes `value` as printf's "%.1f" writes its double value into `text` (at least
/// kFixedTextSize bytes), not terminated; returns its length.
std::size_t formatFixed(char* text, float value);

/// The number that formatFixed writes for `value`, as the double nearest to that
/// decimal: what a correctly rounding reader of the text gets (a negative value that
/// rounds to zero gives -0.0, as its text "-0.0" does).
double printedValue(float value);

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
