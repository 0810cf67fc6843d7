/*
 * Runs the daily steps in a fixed order over one shared DayState, so later steps see what earlier
 * ones rejected.
 */
#include "summary/summarize_day.h"

#include "precip/precipitation_total.h"
#include "summary/daily_means.h"
#include "summary/max_min_temperature.h"
#include "summary/plausibility_limits.h"

namespace tervale {

void startDaySummary(DayState& day) {
  day.meanTemp = kMissingTemp;
  day.meanSeaLevelPressure = kMissingTemp;
  day.meanStationPressure = kMissingTemp;
  day.meanWindSpeed = kMissingSpeed;
  day.meanVisibility = kMissingSpeed;
  day.precip.precipTotal = kMissingPrecip;
}

void summarizeDay(DayState& day) {
  startDaySummary(day);
  computeDailyMeans(day);
  formPrecipitationTotal(day);
  deriveDailyWinds(day);
  settleMaxMinTemperatures(day);
  applyMeanTemperatureLimits(day);
  applyDewPointLimits(day);
  // A mean temperature refused above is now 9999.9, which meets even the 80-degree rule with its
  // 0-inch limit, so no snow depth survives.
  checkSnowDepth(day);
  applyPrecipitationLimits(day);
  // Follows the limit checks so that a mean they refused also gets count 0.
  clearCountsOfMissingMeans(day);
}

bool dayQualifies(const DayState& day) { return day.tempCount >= 4 && day.meanTemp != kMissingTemp; }

}  // namespace tervale
