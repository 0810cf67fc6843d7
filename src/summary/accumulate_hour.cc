#include "summary/accumulate_hour.h"

namespace tervale {

namespace {

constexpr int32_t kMaxHourlyCount = 24;

// Adds `value` to one mean's sum and count when the hour is new and the cap not reached.
void countIntoMean(bool newHour, float value, float& sum, int32_t& count) {
  if (newHour && count < kMaxHourlyCount) {
    sum += value;
    count += 1;
  }
}

}  // namespace

void accumulateHour(DayState& day) {
  const bool newHour = day.obsHour != day.lastCountedHour;
  const bool hasTemp = day.tempF != kMissingTemp;

  if (hasTemp) {
    countIntoMean(newHour, day.tempF, day.tempSum, day.tempCount);
    if (day.tempF > day.hourlyMaxTemp) day.hourlyMaxTemp = day.tempF;
    if (day.tempF < day.hourlyMinTemp) day.hourlyMinTemp = day.tempF;
    if (day.dewPointF != kMissingTemp) {
      countIntoMean(newHour, day.dewPointF, day.dewPointSum, day.dewPointCount);
    }
    if (day.seaLevelPressureMb != kMissingTemp) {
      countIntoMean(newHour, day.seaLevelPressureMb, day.seaLevelPressureSum,
                    day.seaLevelPressureCount);
    }
    if (day.stationPressureMb != kMissingTemp) {
      countIntoMean(newHour, day.stationPressureMb, day.stationPressureSum,
                    day.stationPressureCount);
    }
  }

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

  if (day.windSpeedKt != kMissingSpeed) {
    if (hasTemp) countIntoMean(newHour, day.windSpeedKt, day.windSpeedSum, day.windSpeedCount);
    if (day.windSpeedKt > day.maxWindSpeed) day.maxWindSpeed = day.windSpeedKt;
  }
  if (day.gustKt != kMissingSpeed && day.gustKt > day.maxGust) day.maxGust = day.gustKt;
  if (day.supplementaryWindKt != kMissingSpeed &&
      day.supplementaryWindKt > day.maxSupplementaryWind) {
    day.maxSupplementaryWind = day.supplementaryWindKt;
  }
  if (hasTemp && day.visibilityMi != kMissingSpeed) {
    countIntoMean(newHour, day.visibilityMi, day.visibilitySum, day.visibilityCount);
  }

  takeDayIdentity(day);

  if (hasTemp) day.lastCountedHour = day.obsHour;
}

}  // namespace tervale
