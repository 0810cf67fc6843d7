#include "decode/extreme_groups.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "day/units.h"
#include "decode/integer_field.h"
#include "decode/selection.h"

namespace tervale {

namespace {

constexpr int32_t kSnowDepthLimitCm = 300;  // depths from this up are refused
constexpr int32_t kExtremeWindow = 250;  // tenths of degC between an extreme and the air temperature
constexpr int32_t kLowestStationPressureRaw = 6000;
constexpr int32_t kHighestStationPressureRaw = 10800;
constexpr int32_t kSpeedLimitRaw = 800;  // speeds, tenths of m/s, must stay below this
constexpr int32_t kFirstWindType = 3;
constexpr int32_t kLastWindType = 6;

// A station below `belowElevation` metres cannot report a pressure under `lowestMb`.
struct ElevationRow {
  int32_t belowElevation;
  float lowestMb;
};
constexpr ElevationRow kElevationRows[] = {
    {3000, 650.0f}, {2000, 750.0f}, {1500, 800.0f}, {1000, 850.0f}, {500, 900.0f},
};

bool isSpeed(int32_t tenthsMps) { return tenthsMps < kSpeedLimitRaw; }

bool isWindType(int32_t type) { return type >= kFirstWindType && type <= kLastWindType; }

// The rows stand by falling elevation, so the rows a station is below are the first ones,
// and a pressure is refused when it is below the highest lowest pressure among them.
constexpr bool byFallingElevation() {
  for (std::size_t row = 1; row < std::size(kElevationRows); ++row) {
    if (kElevationRows[row].belowElevation >= kElevationRows[row - 1].belowElevation) return false;
  }
  return true;
}
static_assert(byFallingElevation());

// That highest value for the first k rows, k = 0..5; below no row nothing is refused.
constexpr std::array<float, std::size(kElevationRows) + 1> kLowestForRows = [] {
  std::array<float, std::size(kElevationRows) + 1> lowest{};
  lowest[0] = -std::numeric_limits<float>::infinity();
  for (std::size_t row = 0; row < std::size(kElevationRows); ++row) {
    lowest[row + 1] = std::max(lowest[row], kElevationRows[row].lowestMb);
  }
  return lowest;
}();

// The lowest plausible pressure at `elevation`, its rows counted rather than tested one by
// one: the sign bit of elevation - belowElevation (an elevation is a field of five
// characters, so this does not overflow) is 1 for a row the station is below.
float lowestPlausibleMb(int32_t elevation) {
  uint32_t below = 0;
  for (const ElevationRow& row : kElevationRows) {
    below += static_cast<uint32_t>(elevation - row.belowElevation) >> 31;
  }
  return kLowestForRows[below];
}

// Taken again only when the elevation differs from that of the last group decoded.
float lowestPlausibleMb(DayState& day) {
  if (day.record.elevation != day.record.pressureFloorElevation) {
    day.record.pressureFloorElevation = day.record.elevation;
    day.record.pressureFloorMb = lowestPlausibleMb(day.record.elevation);
  }
  return day.record.pressureFloorMb;
}

// The missing temperature 9999 is never taken, even when the air temperature is
// missing too and the difference is 0.
void takeExtremeMaximum(DayState& day, int32_t tenthsC) {
  day.record.extremeMaxTempRaw = tenthsC + kRawTempOffset;
  day.record.extremeMaxDiff = day.record.extremeMaxTempRaw - day.record.airTempRaw;
  const bool taken = (tenthsC != kMissingRaw) & (day.record.extremeMaxDiff >= 0) & (day.record.extremeMaxDiff <= kExtremeWindow);
  day.maxTemp = selected(taken, units::fahrenheitOfTenthsCelsius(tenthsC), day.maxTemp);
}

void takeExtremeMinimum(DayState& day, int32_t tenthsC) {
  day.record.extremeMinTempRaw = tenthsC + kRawTempOffset;
  day.record.extremeMinDiff = day.record.extremeMinTempRaw - day.record.airTempRaw;
  const bool taken = (tenthsC != kMissingRaw) & (day.record.extremeMinDiff <= 0) & (day.record.extremeMinDiff >= -kExtremeWindow);
  day.minTemp = selected(taken, units::fahrenheitOfTenthsCelsius(tenthsC), day.minTemp);
}

// OA2 and OA3 replace an earlier wind only when faster than the speed in gustRaw, and
// only when their own speed is a real one (below 800, so never the missing 9999).
bool fasterThanFirstWind(const DayState& day, int32_t speed) {
  return isSpeed(day.record.gustRaw) && isSpeed(speed) && speed > day.record.gustRaw;
}

}  // namespace

void decodeSnowDepthGroup(DayState& day, const char* body, int bodyColumn) {
  day.record.snowDepthRaw = readIntegerField(body, 4, bodyColumn);
  const float inches = static_cast<float>(day.record.snowDepthRaw) / units::kCentimetresPerInch;
  day.snowDepth = selected(day.record.snowDepthRaw < kSnowDepthLimitCm, inches, day.snowDepth);
}

void decodeExtremeTemperatureGroup(DayState& day, const char* body, int bodyColumn) {
  const char kind = body[3];
  if (kind == 'M') {
    takeExtremeMaximum(day, readIntegerField(body + 4, 5, bodyColumn + 4));
  } else if (kind == 'N') {
    takeExtremeMinimum(day, readIntegerField(body + 4, 5, bodyColumn + 4));
  }
}

void decodeStationPressureGroup(DayState& day, const char* body, int bodyColumn) {
  const int32_t raw = readIntegerField(body + 6, 5, bodyColumn + 6);
  day.record.stationPressureRaw = raw;
  const bool inRange = (raw >= kLowestStationPressureRaw) & (raw <= kHighestStationPressureRaw);
  const float mb = static_cast<float>(raw) * units::kHectopascalsPerTenth;
  const float plausible = !(mb < lowestPlausibleMb(day)) ? mb : kMissingTemp;  // seldom refused
  day.record.stationPressureMb = selected(inRange, plausible, day.record.stationPressureMb);
}

void decodeSupplementaryWindGroup(DayState& day, const char* body, int bodyColumn, int which) {
  const int32_t type = readIntegerField(body, 1, bodyColumn);
  static_cast<void>(readIntegerField(body + 1, 2, bodyColumn + 1));  // unused, yet a field
  const int32_t speed = readIntegerField(body + 3, 4, bodyColumn + 3);
  bool taken = false;
  if (which == 1) {
    day.record.gustRaw = speed;
    taken = isSpeed(speed);
  } else if (which == 2) {
    day.record.secondWindSpeed = speed;
    taken = fasterThanFirstWind(day, speed);
  } else {
    taken = fasterThanFirstWind(day, speed) && speed > day.record.secondWindSpeed;
  }
  if (taken && isWindType(type)) day.record.supplementaryWindKt = units::knotsOfTenthsMps(speed);
}

void decodeSupplementaryWindGroup1(DayState& day, const char* body, int bodyColumn) {
  decodeSupplementaryWindGroup(day, body, bodyColumn, 1);
}
void decodeSupplementaryWindGroup2(DayState& day, const char* body, int bodyColumn) {
  decodeSupplementaryWindGroup(day, body, bodyColumn, 2);
}
void decodeSupplementaryWindGroup3(DayState& day, const char* body, int bodyColumn) {
  decodeSupplementaryWindGroup(day, body, bodyColumn, 3);
}

void decodeGustGroup(DayState& day, const char* body, int bodyColumn) {
  day.record.gustRaw = readIntegerField(body, 4, bodyColumn);
  day.record.gustKt = selected(isSpeed(day.record.gustRaw), units::knotsOfTenthsMps(day.record.gustRaw), day.record.gustKt);
}

}  // namespace tervale
