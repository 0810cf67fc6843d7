#include "summary/plausibility_limits.h"

#include <cstdlib>
#include <limits>
#include <span>

namespace tervale {

namespace {

// ---- Latitude/month limits of the mean temperature and the mean dew point ----

enum class Bound { kUpper, kLower };  // an upper limit rejects a value above it, a lower one below

constexpr int32_t kFarNorth = std::numeric_limits<int32_t>::max();
constexpr int32_t kFarSouth = std::numeric_limits<int32_t>::min();

// One latitude rule. Upper-limit rows overlap (a station at 65N is under the rows from
// 20N, 30N and 60N), so the smallest applicable limit decides; lower-limit rows are
// latitude bands, and the bands meet at 20S, where both apply.
struct LatitudeRow {
  Bound bound;
  int32_t southmost, northmost;  // latitudes (degrees*100 + minutes) covered, both included
  bool everyMonth;               // also holds for a month outside 1-12 (its limits are equal)
  float limit[3];                // months 1-4, 5-9, 10-12
};

constexpr int kLatitudeRowCount = 14;

struct LatitudeLimits {
  float highest, lowest;  // every station, every month, also an absent latitude
  LatitudeRow rows[kLatitudeRowCount];
};

constexpr LatitudeLimits kMeanTempLimits = {
    110.0f, -120.0f,
    {
        {Bound::kUpper, 2001, kFarNorth, false, {95.0f, 110.0f, 95.0f}},
        {Bound::kUpper, 3001, kFarNorth, false, {90.0f, 110.0f, 90.0f}},
        {Bound::kUpper, 6001, kFarNorth, false, {70.0f, 80.0f, 70.0f}},
        {Bound::kUpper, kFarSouth, -2001, false, {110.0f, 95.0f, 110.0f}},
        {Bound::kUpper, kFarSouth, -3001, false, {110.0f, 90.0f, 110.0f}},
        {Bound::kUpper, kFarSouth, -6001, false, {80.0f, 70.0f, 80.0f}},
        {Bound::kLower, -2000, 2000, true, {0.0f, 0.0f, 0.0f}},
        {Bound::kLower, 2001, 3000, false, {-10.0f, 20.0f, -10.0f}},
        {Bound::kLower, 3001, 6000, false, {-80.0f, 0.0f, -80.0f}},
        {Bound::kLower, 6001, 9000, false, {-90.0f, -20.0f, -90.0f}},
        {Bound::kLower, -2999, -2000, false, {20.0f, -10.0f, 20.0f}},
        {Bound::kLower, -5999, -3000, false, {0.0f, -80.0f, 0.0f}},
        {Bound::kLower, -6999, -6000, false, {-30.0f, -90.0f, -30.0f}},
        {Bound::kLower, -9000, -7000, false, {-100.0f, -120.0f, -100.0f}},
    },
};

constexpr LatitudeLimits kDewPointLimits = {
    90.0f, -150.0f,
    {
        {Bound::kUpper, 2001, kFarNorth, false, {85.0f, 90.0f, 85.0f}},
        {Bound::kUpper, 3001, kFarNorth, false, {80.0f, 90.0f, 80.0f}},
        {Bound::kUpper, 6001, kFarNorth, false, {65.0f, 70.0f, 65.0f}},
        {Bound::kUpper, kFarSouth, -2001, false, {90.0f, 85.0f, 90.0f}},
        {Bound::kUpper, kFarSouth, -3001, false, {90.0f, 80.0f, 90.0f}},
        {Bound::kUpper, kFarSouth, -6001, false, {70.0f, 65.0f, 70.0f}},
        {Bound::kLower, -2000, 2000, true, {-40.0f, -40.0f, -40.0f}},
        {Bound::kLower, 2001, 3000, false, {-50.0f, -20.0f, -50.0f}},
        {Bound::kLower, 3001, 6000, false, {-120.0f, -40.0f, -120.0f}},
        {Bound::kLower, 6001, 9000, false, {-130.0f, -60.0f, -130.0f}},
        {Bound::kLower, -2999, -2000, false, {-20.0f, -50.0f, -20.0f}},
        {Bound::kLower, -5999, -3000, false, {-40.0f, -120.0f, -40.0f}},
        {Bound::kLower, -6999, -6000, false, {-70.0f, -130.0f, -70.0f}},
        {Bound::kLower, -9000, -7000, false, {-140.0f, -150.0f, -140.0f}},
    },
};

constexpr int kNoMonthGroup = -1;

// Column of the limit tables for `month`: months 1-4, 5-9, 10-12; none outside 1-12.
int monthGroup(int32_t month) {
  if (month >= 1 && month <= 4) return 0;
  if (month >= 5 && month <= 9) return 1;
  if (month >= 10 && month <= 12) return 2;
  return kNoMonthGroup;
}

bool breaks(const LatitudeRow& row, int group, float value) {
  const float limit = row.limit[group == kNoMonthGroup ? 0 : group];
  return row.bound == Bound::kUpper ? value > limit : value < limit;
}

// True when `value` passes every limit of `limits` that holds at `latitude` in `month`.
// An absent latitude is held only to the absolute limits. A missing value lies above
// every upper limit, so it never passes.
bool withinLimits(const LatitudeLimits& limits, float value, int32_t latitude, int32_t month) {
  if (value > limits.highest || value < limits.lowest) return false;
  if (latitude == kAbsentLatitude) return true;
  const int group = monthGroup(month);
  for (const LatitudeRow& row : limits.rows) {
    if (latitude < row.southmost || latitude > row.northmost) continue;
    if (group == kNoMonthGroup && !row.everyMonth) continue;
    if (breaks(row, group, value)) return false;
  }
  return true;
}

// ---- Snow depth ----

// Greatest plausible depth (inches) of snow-depth classes -1 to 4.
constexpr float kSnowClassLimit[] = {0.0f, 0.0f, 50.0f, 120.0f, 270.0f, 390.0f};
constexpr int32_t kLowestSnowClass = -1;

// A mean temperature (F) at or above `warmFrom` allows at most `deepest` inches.
struct WarmDayLimit {
  float warmFrom;
  float deepest;
};

constexpr WarmDayLimit kWarmDayLimits[] = {{50.0f, 110.0f}, {60.0f, 50.0f}, {70.0f, 10.0f}, {80.0f, 0.0f}};
// The same for a northern station below 1000 m in months 6-9.
constexpr WarmDayLimit kNorthernSummerLimits[] = {{50.0f, 20.0f}, {60.0f, 10.0f}};

constexpr int32_t kHighStation = 1000;    // metres: one class up
constexpr int32_t kHigherStation = 2000;  // metres: one more
constexpr float kLargestFall = -20.0f;    // inches from one day to the next
constexpr float kLargestRise = 60.0f;

// Months 10-4 in the northern hemisphere (and on the equator), 4-10 in the southern.
bool inSnowSeason(const DayState& day) {
  const int32_t month = day.dayMonth;
  if (day.dayLatitude >= 0) return (month >= 1 && month <= 4) || (month >= 10 && month <= 12);
  return month >= 4 && month <= 10;
}

int32_t latitudeSnowClass(int32_t latitude) {
  const int32_t distance = std::abs(latitude);
  if (distance < 2800) return -1;
  if (distance < 4500) return 0;
  return 1;
}

// A missing mean temperature (9999.9) is warm enough for every rule.
bool tooDeepForWarmth(std::span<const WarmDayLimit> rules, float meanTemp, float depth) {
  for (const WarmDayLimit& rule : rules) {
    if (meanTemp >= rule.warmFrom && depth > rule.deepest) return true;
  }
  return false;
}

bool isNorthernSummerLowStation(const DayState& day) {
  return day.dayLatitude >= 0 && day.dayMonth >= 6 && day.dayMonth <= 9 && day.dayElevation < kHighStation;
}

// Rejects a depth that is negative, above its class limit, too deep for the day's
// warmth, or zero (a depth of 0 is never reported).
bool plausibleDepth(const DayState& day) {
  const float depth = day.snowDepth;
  if (depth < 0.0f) return false;
  if (depth > kSnowClassLimit[snowDepthClass(day) - kLowestSnowClass]) return false;
  if (tooDeepForWarmth(kWarmDayLimits, day.meanTemp, depth)) return false;
  if (isNorthernSummerLowStation(day) && tooDeepForWarmth(kNorthernSummerLimits, day.meanTemp, depth)) return false;
  return depth != 0.0f;
}

// Rejects a depth that rose or fell too far since the station's previous day, then
// keeps the day's depth for the next day only when the closing record belongs to the
// same station: a station's first day is never compared with another station's last.
void checkSnowDepthChange(DayState& day) {
  if (day.previousSnowDepth != kMissingSpeed && day.snowDepth != kMissingSpeed) {
    day.snowDepthChange = day.snowDepth - day.previousSnowDepth;
  }
  if (day.snowDepthChange < kLargestFall || day.snowDepthChange > kLargestRise) day.snowDepth = kMissingSpeed;
  day.previousSnowDepth = sameStationAsDay(day) ? day.snowDepth : kMissingSpeed;
  day.snowDepthChange = 0.0f;
}

}  // namespace

void applyMeanTemperatureLimits(DayState& day) {
  if (!withinLimits(kMeanTempLimits, day.meanTemp, day.dayLatitude, day.dayMonth)) day.meanTemp = kMissingTemp;
}

void applyDewPointLimits(DayState& day) {
  // A missing mean temperature (9999.9) is never exceeded by a present dew point.
  if (day.meanDewPoint > day.meanTemp ||
      !withinLimits(kDewPointLimits, day.meanDewPoint, day.dayLatitude, day.dayMonth)) {
    day.meanDewPoint = kMissingTemp;
  }
}

int32_t snowDepthClass(const DayState& day) {
  if (day.dayLatitude == kAbsentLatitude) return 0;
  int32_t snowClass = latitudeSnowClass(day.dayLatitude);
  if (day.dayElevation >= kHighStation) snowClass += 1;
  if (day.dayElevation >= kHigherStation) snowClass += 1;
  if (inSnowSeason(day)) snowClass += 1;
  return snowClass;
}

void checkSnowDepth(DayState& day) {
  if (!plausibleDepth(day)) day.snowDepth = kMissingSpeed;
  checkSnowDepthChange(day);
}

}  // namespace tervale
