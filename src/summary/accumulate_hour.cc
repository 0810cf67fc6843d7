#include "summary/accumulate_hour.h"

namespace tervale {

namespace {

constexpr int32_t kMaxHourlyCount = 24;

// Adds `value` to one mean's sum and count when `take` holds and the cap is not reached.
// Written as selections rather than branches: adding 0 leaves a sum exactly as it is,
// since no sum is ever -0 (values are never -0, and an exact cancellation gives +0).
void countIntoMean(bool take, float value, float& sum, int32_t& count) {
  const bool counted = take && count < kMaxHourlyCount;
  sum += counted ? value : 0.0f;
  count += counted ? 1 : 0;
}

// The higher (lower) of the two when `present`, else the running value unchanged.
float higher(bool present, float value, float running) { return present && value > running ? value : running; }
float lower(bool present, float value, float running) { return present && value < running ? value : running; }

}  // namespace

void accumulateHour(DayState& day) {
  const bool newHour = day.obsHour != day.lastCountedHour;
  const bool hasTemp = day.tempF != kMissingTemp;
  const bool counts = newHour && hasTemp;  // the means take only records with a temperature

  countIntoMean(counts, day.tempF, day.tempSum, day.tempCount);
  day.hourlyMaxTemp = higher(hasTemp, day.tempF, day.hourlyMaxTemp);
  day.hourlyMinTemp = lower(hasTemp, day.tempF, day.hourlyMinTemp);
  countIntoMean(counts && day.dewPointF != kMissingTemp, day.dewPointF, day.dewPointSum, day.dewPointCount);
  countIntoMean(counts && day.seaLevelPressureMb != kMissingTemp, day.seaLevelPressureMb,
                day.seaLevelPressureSum, day.seaLevelPressureCount);
  countIntoMean(counts && day.stationPressureMb != kMissingTemp, day.stationPressureMb,
                day.stationPressureSum, day.stationPressureCount);

  // Running extremes of the extreme-temperature groups; afterwards maxTemp and
  // runningMaxTemp both hold the higher of the two, minTemp and runningMinTemp the lower.
  if (day.maxTemp != kMissingTemp) {
    if (day.maxTemp >= day.runningMaxTemp || day.runningMaxTemp == kMissingTemp) {
      day.runningMaxTemp = day.maxTemp;
    } else {
      day.maxTemp = day.runningMaxTemp;
    }
  }
  if (day.minTemp != kMissingTemp) {
    if (day.minTemp <= day.runningMinTemp || day.runningMinTemp == kMissingTemp) {
      day.runningMinTemp = day.minTemp;
    } else {
      day.minTemp = day.runningMinTemp;
    }
  }

  const bool hasWind = day.windSpeedKt != kMissingSpeed;
  countIntoMean(counts && hasWind, day.windSpeedKt, day.windSpeedSum, day.windSpeedCount);
  day.maxWindSpeed = higher(hasWind, day.windSpeedKt, day.maxWindSpeed);
  day.maxGust = higher(day.gustKt != kMissingSpeed, day.gustKt, day.maxGust);
  day.maxSupplementaryWind =
      higher(day.supplementaryWindKt != kMissingSpeed, day.supplementaryWindKt, day.maxSupplementaryWind);
  countIntoMean(counts && day.visibilityMi != kMissingSpeed, day.visibilityMi, day.visibilitySum,
                day.visibilityCount);

  takeDayIdentity(day);

  if (hasTemp) day.lastCountedHour = day.obsHour;
}

}  // namespace tervale
