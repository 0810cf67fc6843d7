/*
 * Turns the day's sums and counts into means, settles the gust and highest wind speed against the
 * mean wind, and finally zeroes the counts of missing means. Each step updates the same DayState
 * in place, and the wind step needs the mean wind speed already formed.
 */
#include "summary/daily_means.h"

namespace tervale {

namespace {

constexpr int32_t kMinCountForMean = 4;
constexpr float kMaxWindExcessLimit = 40.0f;
constexpr float kGustExcessLimit = 80.0f;
constexpr float kGustOverMaxWindLimit = 40.0f;

// With fewer than four values the mean keeps what it held before, so a zero count is never divided
// by.
void formMean(float sum, int32_t count, float& mean) {
  if (count >= kMinCountForMean) mean = sum / static_cast<float>(count);
}

void clearCountIfMissing(float mean, float missing, int32_t& count) {
  if (mean == missing) count = 0;
}

}  // namespace

void computeDailyMeans(DayState& day) {
  formMean(day.tempSum, day.tempCount, day.meanTemp);
  formMean(day.dewPointSum, day.dewPointCount, day.meanDewPoint);
  formMean(day.seaLevelPressureSum, day.seaLevelPressureCount, day.meanSeaLevelPressure);
  formMean(day.stationPressureSum, day.stationPressureCount, day.meanStationPressure);
  formMean(day.windSpeedSum, day.windSpeedCount, day.meanWindSpeed);
  formMean(day.visibilitySum, day.visibilityCount, day.meanVisibility);
}

void deriveDailyWinds(DayState& day) {
  day.dayGust = day.maxSupplementaryWind > day.maxGust ? day.maxSupplementaryWind : day.maxGust;
  // A gust must exceed the highest sustained speed: 30 against 30 becomes missing.
  if (day.dayGust <= day.maxWindSpeed) day.dayGust = kMissingSpeed;
  if (day.meanWindSpeed == kMissingSpeed) {
    day.dayGust = kMissingSpeed;
    day.maxWindSpeed = kMissingSpeed;
  }

  const bool meanPresent = day.meanWindSpeed != kMissingSpeed;
  const bool maxPresent = day.maxWindSpeed != kMissingSpeed;
  const bool gustPresent = day.dayGust != kMissingSpeed;
  // Zero stands for a difference with a missing side, so no sentinel is subtracted and the limits
  // below let it pass.
  day.maxWindExcess = 0.0f;
  day.gustExcess = 0.0f;
  day.gustOverMaxWind = 0.0f;
  if (meanPresent && maxPresent) day.maxWindExcess = day.maxWindSpeed - day.meanWindSpeed;
  if (meanPresent && gustPresent) day.gustExcess = day.dayGust - day.meanWindSpeed;
  if (maxPresent && gustPresent) day.gustOverMaxWind = day.dayGust - day.maxWindSpeed;

  // The differences predate these rejections: mean 10, highest 50 and gust 85 give 40, 75 and 35,
  // which drops the highest speed but keeps the gust.
  if (day.maxWindExcess >= kMaxWindExcessLimit) day.maxWindSpeed = kMissingSpeed;
  if (day.gustExcess >= kGustExcessLimit) day.dayGust = kMissingSpeed;
  if (day.gustOverMaxWind >= kGustOverMaxWindLimit) day.dayGust = kMissingSpeed;

  if (day.maxWindSpeed == 0.0f) day.maxWindSpeed = kMissingSpeed;
  if (day.dayGust == 0.0f) day.dayGust = kMissingSpeed;
}

// Must follow the last step that can reject a mean, or that mean would keep its count.
void clearCountsOfMissingMeans(DayState& day) {
  clearCountIfMissing(day.meanTemp, kMissingTemp, day.tempCount);
  clearCountIfMissing(day.meanDewPoint, kMissingTemp, day.dewPointCount);
  clearCountIfMissing(day.meanSeaLevelPressure, kMissingTemp, day.seaLevelPressureCount);
  clearCountIfMissing(day.meanStationPressure, kMissingTemp, day.stationPressureCount);
  clearCountIfMissing(day.meanVisibility, kMissingSpeed, day.visibilityCount);
  clearCountIfMissing(day.meanWindSpeed, kMissingSpeed, day.windSpeedCount);
}

}  // namespace tervale
