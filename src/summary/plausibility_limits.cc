#include "summary/plausibility_limits.h"

#include <algorithm>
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

// Columns of the limit tables: months 1-4, 5-9, 10-12, and a month outside 1-12, for
// which only the rows that hold in every month apply (with their first column).
constexpr int kNoMonthGroup = 3;
constexpr int kMonthGroups = 4;
constexpr int kMonthGroupOf[13] = {kNoMonthGroup, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2};

int monthGroup(int32_t month) {
  return static_cast<uint32_t>(month) <= 12u ? kMonthGroupOf[month] : kNoMonthGroup;
}

// The latitudes at which a row of either table begins or ends split the latitudes into
// zones, in each of which the same rows hold: zone z runs from edge z-1 (zone 0 from
// the far south) up to just before edge z.
constexpr int kZoneEdgeCount = 12;
constexpr int kZoneCount = kZoneEdgeCount + 1;

struct ZoneEdges {
  int32_t first[kZoneEdgeCount];
};

constexpr ZoneEdges zoneEdges() {
  int32_t edges[4 * kLatitudeRowCount] = {};
  int count = 0;
  auto add = [&](int32_t edge) {
    for (int i = 0; i < count; ++i) {
      if (edges[i] == edge) return;
    }
    edges[count++] = edge;
  };
  for (const LatitudeLimits* limits : {&kMeanTempLimits, &kDewPointLimits}) {
    for (const LatitudeRow& row : limits->rows) {
      if (row.southmost != kFarSouth) add(row.southmost);
      if (row.northmost != kFarNorth) add(row.northmost + 1);
    }
  }
  std::sort(edges, edges + count);
  ZoneEdges zones{};
  if (count != kZoneEdgeCount) return zones;  // caught below
  for (int i = 0; i < count; ++i) zones.first[i] = edges[i];
  return zones;
}

constexpr ZoneEdges kZoneEdges = zoneEdges();
static_assert(kZoneEdges.first[0] == -9000 && kZoneEdges.first[kZoneEdgeCount - 1] == 9001,
              "the latitude rows have as many edges as zones are counted");

// Zone of `latitude`: the number of edges at or south of it, counted without a branch.
int latitudeZone(int32_t latitude) {
  int zone = 0;
  for (const int32_t edge : kZoneEdges.first) zone += int{latitude >= edge};
  return zone;
}

// What the rows that hold in a zone and month group come to: a value above the lowest
// upper limit, or below the highest lower limit, breaks one of them.
struct ZoneLimit {
  float upper, lower;
};

struct ZoneLimits {
  ZoneLimit byZone[kZoneCount][kMonthGroups];
};

constexpr ZoneLimits zoneLimits(const LatitudeLimits& limits) {
  ZoneLimits zones{};
  for (int zone = 0; zone < kZoneCount; ++zone) {
    const int32_t latitude = zone == 0 ? kFarSouth : kZoneEdges.first[zone - 1];
    for (int group = 0; group < kMonthGroups; ++group) {
      ZoneLimit limit{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
      for (const LatitudeRow& row : limits.rows) {
        if (latitude < row.southmost || latitude > row.northmost) continue;
        if (group == kNoMonthGroup && !row.everyMonth) continue;
        const float rowLimit = row.limit[group == kNoMonthGroup ? 0 : group];
        if (row.bound == Bound::kUpper) {
          limit.upper = std::min(limit.upper, rowLimit);
        } else {
          limit.lower = std::max(limit.lower, rowLimit);
        }
      }
      zones.byZone[zone][group] = limit;
    }
  }
  return zones;
}

constexpr ZoneLimits kMeanTempZones = zoneLimits(kMeanTempLimits);
constexpr ZoneLimits kDewPointZones = zoneLimits(kDewPointLimits);

// True when `value` passes the absolute limits of `limits` and every row of `zones`
// that holds at `latitude` in `month`. An absent latitude is held only to the absolute
// limits. A missing value lies above every upper limit, so it never passes.
bool withinLimits(const LatitudeLimits& limits, const ZoneLimits& zones, float value, int32_t latitude,
                  int32_t month) {
  const ZoneLimit& zone = zones.byZone[latitudeZone(latitude)][monthGroup(month)];
  const bool absolute = !(value > limits.highest) & !(value < limits.lowest);
  const bool byLatitude = !(value > zone.upper) & !(value < zone.lower);
  return absolute & (byLatitude | (latitude == kAbsentLatitude));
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
  if (!withinLimits(kMeanTempLimits, kMeanTempZones, day.meanTemp, day.dayLatitude, day.dayMonth)) {
    day.refusedMeanTemp = day.meanTemp;
    day.meanTemp = kMissingTemp;
  }
}

float brokenMeanTemperatureLimit(float meanTemp, int32_t latitude, int32_t month) {
  const ZoneLimit& zone = kMeanTempZones.byZone[latitudeZone(latitude)][monthGroup(month)];
  const bool byLatitude = latitude != kAbsentLatitude;
  const float upper = byLatitude ? std::min(kMeanTempLimits.highest, zone.upper) : kMeanTempLimits.highest;
  const float lower = byLatitude ? std::max(kMeanTempLimits.lowest, zone.lower) : kMeanTempLimits.lowest;
  return meanTemp > upper ? upper : lower;
}

void applyDewPointLimits(DayState& day) {
  // A missing mean temperature (9999.9) is never exceeded by a present dew point.
  if (day.meanDewPoint > day.meanTemp ||
      !withinLimits(kDewPointLimits, kDewPointZones, day.meanDewPoint, day.dayLatitude, day.dayMonth)) {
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
