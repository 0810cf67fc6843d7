#include "summary/max_min_temperature.h"

#include <cmath>

#include "day/reporting_practice.h"

namespace tervale {

namespace {

constexpr float kMeanDistanceLimit = 30.0f;  // an extreme this far from the mean is refused
constexpr float kDeviationLimit = 15.0f;     // group extreme this far from the hourly one
constexpr char kFromHourly = '*';
constexpr char kBlankFlag = ' ';
// From this month on a practice-group-1 day takes both extremes from the hourly
// temperatures as soon as one of them was.
constexpr int32_t kPairingFromYear = 1996;
constexpr int32_t kPairingFromMonth = 7;

bool hasHourlyMax(const DayState& day) { return day.hourlyMaxTemp != kNoHighestTemp; }
bool hasHourlyMin(const DayState& day) { return day.hourlyMinTemp != kMissingTemp; }

void takeHourlyMax(DayState& day) {
  day.maxTemp = day.hourlyMaxTemp;
  day.maxTempFlag = kFromHourly;
}

void takeHourlyMin(DayState& day) {
  day.minTemp = day.hourlyMinTemp;
  day.minTempFlag = kFromHourly;
}

// A group extreme far from the hourly one is replaced by it, for practice group 1 only.
void testDeviationFromHourly(DayState& day, bool groupOne) {
  if (hasHourlyMax(day) && day.maxTemp != kMissingTemp) {
    day.maxTempDeviation = std::fabs(day.hourlyMaxTemp - day.maxTemp);
    if (day.maxTempDeviation >= kDeviationLimit && groupOne) takeHourlyMax(day);
  }
  if (hasHourlyMin(day) && day.minTemp != kMissingTemp) {
    day.minTempDeviation = std::fabs(day.hourlyMinTemp - day.minTemp);
    if (day.minTempDeviation >= kDeviationLimit && groupOne) takeHourlyMin(day);
  }
}

// A missing extreme is filled in from the hourly temperatures.
void fillInFromHourly(DayState& day) {
  if (day.maxTemp == kMissingTemp && hasHourlyMax(day)) takeHourlyMax(day);
  if (day.minTemp == kMissingTemp && hasHourlyMin(day)) takeHourlyMin(day);
}

// An hourly temperature beyond the group extreme replaces it.
void takeHourlyBeyondGroup(DayState& day) {
  if (hasHourlyMax(day) && day.hourlyMaxTemp > day.maxTemp) takeHourlyMax(day);
  if (hasHourlyMin(day) && day.hourlyMinTemp < day.minTemp) takeHourlyMin(day);
}

bool fromPairingMonth(const DayState& day) {
  return day.dayYear > kPairingFromYear ||
         (day.dayYear == kPairingFromYear && day.dayMonth >= kPairingFromMonth);
}

// When exactly one extreme came from the hourly temperatures, the other follows it:
// first a minimum after an hourly maximum, then a maximum after an hourly minimum.
void pairWithHourly(DayState& day, bool groupOne) {
  if (!groupOne || !fromPairingMonth(day)) return;
  if (day.maxTempFlag == kFromHourly && day.minTempFlag == kBlankFlag && hasHourlyMin(day)) {
    takeHourlyMin(day);
  }
  if (day.minTempFlag == kFromHourly && day.maxTempFlag == kBlankFlag && hasHourlyMax(day)) {
    takeHourlyMax(day);
  }
}

void clearFlagsOfMissing(DayState& day) {
  if (day.maxTemp == kMissingTemp) day.maxTempFlag = kBlankFlag;
  if (day.minTemp == kMissingTemp) day.minTempFlag = kBlankFlag;
}

}  // namespace

void checkMaxMinAgainstMean(DayState& day) {
  if (day.maxTemp <= day.minTemp && day.minTemp != kMissingTemp) {
    day.maxTemp = kMissingTemp;
    day.minTemp = kMissingTemp;
  }
  if (day.maxTemp <= day.meanTemp) day.maxTemp = kMissingTemp;
  if (day.minTemp >= day.meanTemp) day.minTemp = kMissingTemp;
  day.maxAboveMean = day.maxTemp - day.meanTemp;
  day.meanAboveMin = day.meanTemp - day.minTemp;
  if (day.maxAboveMean >= kMeanDistanceLimit) day.maxTemp = kMissingTemp;
  if (day.meanAboveMin >= kMeanDistanceLimit) day.minTemp = kMissingTemp;
}

void settleMaxMinTemperatures(DayState& day) {
  // The finished day's own station decides: the record that closed the day may belong
  // to another station, or be the stop record.
  const bool groupOne = isPracticeGroupOneStation(day.dayStation);
  checkMaxMinAgainstMean(day);
  testDeviationFromHourly(day, groupOne);
  fillInFromHourly(day);
  takeHourlyBeyondGroup(day);
  pairWithHourly(day, groupOne);
  checkMaxMinAgainstMean(day);
  clearFlagsOfMissing(day);
}

}  // namespace tervale
