/*
 * Turns a finished day state into a flat daily record and writes whole numbers as text. The values
 * come converted from dailyValues, while the missing bits are taken from the unconverted day
 * state. composeCsvRow builds its rows from such a record, its identifiers and dates through
 * writeIdentifier.
 */
#include "output/daily_record.h"

#include "output/daily_line.h"

namespace tervale {

DailyRecord dailyRecord(const DayState& day) {
  const DailyValues v = dailyValues(day);
  DailyRecord r;
  r.station = day.dayStation;
  r.wban = day.dayWban;
  r.year = day.dayYear;
  r.month = day.dayMonth;
  r.day = day.dayDay;
  r.latitudeThousandths = day.dayLatitudeThousandths;
  r.longitudeThousandths = day.dayLongitude;
  r.elevation = day.dayElevation;
  const float values[kDailyValueCount] = {v.temp,       v.dewPoint,     v.seaLevelPressure, v.stationPressure,
                                          v.visibility, v.windSpeed,    v.maxWindSpeed,     v.gust,
                                          v.maxTemp,    v.minTemp,      v.precip,           v.snowDepth};
  // Same order as the values above, since bit i speaks for value i. The mean temperature needs its
  // bit most: dailyValues converts it even when missing, without a placeholder.
  const bool missing[kDailyValueCount] = {
      day.meanTemp == kMissingTemp,          day.meanDewPoint == kMissingTemp,
      day.meanSeaLevelPressure == kMissingTemp, day.meanStationPressure == kMissingTemp,
      day.meanVisibility == kMissingSpeed,   day.meanWindSpeed == kMissingSpeed,
      day.maxWindSpeed == kMissingSpeed,     day.dayGust == kMissingSpeed,
      day.maxTemp == kMissingTemp,           day.minTemp == kMissingTemp,
      day.precip.precipTotal == kMissingPrecip, day.snowDepth == kMissingSpeed};
  for (int i = 0; i < kDailyValueCount; ++i) {
    r.values[i] = values[i];
    // A missing gust, value 7, sets bit 7 (128).
    if (missing[i]) r.missingValues = static_cast<uint16_t>(r.missingValues | 1u << i);
  }
  // Count i belongs to value i: the CSV row pairs them by index.
  const int32_t counts[kDailyCountCount] = {day.tempCount,       day.dewPointCount,   day.seaLevelPressureCount,
                                            day.stationPressureCount, day.visibilityCount, day.windSpeedCount};
  const int32_t indicators[kIndicatorCount] = {day.fogIndicator,  day.rainIndicator,    day.snowIndicator,
                                               day.hailIndicator, day.thunderIndicator, day.tornadoIndicator};
  for (int i = 0; i < kDailyCountCount; ++i) r.counts[i] = counts[i];
  for (int i = 0; i < kIndicatorCount; ++i) r.indicators[i] = indicators[i];
  r.maxTempFromHours = day.maxTempFlag == '*' ? 1 : 0;
  r.minTempFromHours = day.minTempFlag == '*' ? 1 : 0;
  r.precipFlag = day.precipFlagChar;
  return r;
}

// Builds the digits backwards, then copies them without a terminator and returns their number.
// Width is a minimum: 725 in 6 gives 000725, 1234567 stays whole, and -870 gets no zeros. Width
// must not exceed the 16 characters of the buffer.
std::size_t writeIdentifier(char* out, int32_t value, int width) {
  char digits[16];
  char* end = digits + sizeof digits;
  char* first = end;
  // Widened first, because negating the lowest int32_t would overflow.
  const long long wide = value;
  unsigned long long magnitude = static_cast<unsigned long long>(wide < 0 ? -wide : wide);
  do {
    *--first = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0u);
  while (value >= 0 && end - first < width) *--first = '0';
  if (value < 0) *--first = '-';
  const auto n = static_cast<std::size_t>(end - first);
  for (std::size_t i = 0; i < n; ++i) out[i] = first[i];
  return n;
}

}  // namespace tervale
