#include "summary/accumulate_hour.h"

namespace tervale {

namespace {

constexpr int32_t kMaxHourlyCount = 24;

// Four (two) reals, or four (two) lane flags (every bit set for true), worked on at once.
// Each lane is computed exactly as the same single-precision operation on that value
// alone, so the day's sums and extremes come out as if taken one by one; the lanes only
// spare the record the branches, which its values would send either way at random.
using Reals = float __attribute__((vector_size(16)));
using Lanes = int32_t __attribute__((vector_size(16)));
using RealPair = float __attribute__((vector_size(8)));
using LanePair = int32_t __attribute__((vector_size(8)));

// Adds each value to its mean's sum and count when its lane is taken and the count has
// not reached the cap.
template <typename Values, typename Flags>
void countIntoMeans(Flags take, Values values, Values& sums, Flags& counts) {
  const Flags counted = take & (counts < kMaxHourlyCount);
  sums = counted ? sums + values : sums;
  counts -= counted;  // a taken lane is -1
}

// The values with the sign turned in the lanes whose sign bit `lanes` holds: an exact
// negation, which keeps every other bit.
Reals negated(Lanes lanes, Reals values) {
  return reinterpret_cast<Reals>(reinterpret_cast<Lanes>(values) ^ lanes);
}

}  // namespace

void accumulateHour(DayState& day) {
  // Temperature, dew point, sea-level and station pressure; lane 0 also says whether the
  // record has a temperature at all.
  const Reals temps = {day.record.tempF, day.record.dewPointF, day.record.seaLevelPressureMb, day.record.stationPressureMb};
  const Lanes tempsPresent = temps != kMissingTemp;
  const int32_t hasTemp = tempsPresent[0];  // every bit set when the record has a temperature
  // The means take only records with a temperature, and one of them an hour.
  const int32_t counts = hasTemp & -static_cast<int32_t>(day.record.obsHour != day.lastCountedHour);
  // The hour of the last record with a temperature, by a mask rather than a branch.
  const int32_t countedHour = day.lastCountedHour ^ ((day.record.obsHour ^ day.lastCountedHour) & hasTemp);

  Reals tempSums = {day.tempSum, day.dewPointSum, day.seaLevelPressureSum, day.stationPressureSum};
  Lanes tempCounts = {day.tempCount, day.dewPointCount, day.seaLevelPressureCount, day.stationPressureCount};
  countIntoMeans(tempsPresent & counts, temps, tempSums, tempCounts);
  day.tempSum = tempSums[0];
  day.dewPointSum = tempSums[1];
  day.seaLevelPressureSum = tempSums[2];
  day.stationPressureSum = tempSums[3];
  day.tempCount = tempCounts[0];
  day.dewPointCount = tempCounts[1];
  day.seaLevelPressureCount = tempCounts[2];
  day.stationPressureCount = tempCounts[3];

  // Visibility and wind speed.
  const RealPair speeds = {day.record.visibilityMi, day.record.windSpeedKt};
  RealPair speedSums = {day.visibilitySum, day.windSpeedSum};
  LanePair speedCounts = {day.visibilityCount, day.windSpeedCount};
  countIntoMeans((speeds != kMissingSpeed) & counts, speeds, speedSums, speedCounts);
  day.visibilitySum = speedSums[0];
  day.windSpeedSum = speedSums[1];
  day.visibilityCount = speedCounts[0];
  day.windSpeedCount = speedCounts[1];

  // The day's highest temperature, wind speed, gust and supplementary wind take every
  // record with a value above them (strictly), also one not counted into the means.
  const Reals highs = {day.record.tempF, day.record.windSpeedKt, day.record.gustKt, day.record.supplementaryWindKt};
  const Reals highMissing = {kMissingTemp, kMissingSpeed, kMissingSpeed, kMissingSpeed};
  Reals highest = {day.hourlyMaxTemp, day.maxWindSpeed, day.maxGust, day.maxSupplementaryWind};
  highest = ((highs != highMissing) & (highs > highest)) ? highs : highest;
  day.hourlyMaxTemp = highest[0];
  day.maxWindSpeed = highest[1];
  day.maxGust = highest[2];
  day.maxSupplementaryWind = highest[3];

  // The day's lowest hourly temperature takes every temperature below it. A missing one
  // (9999.9) never is, since the lowest starts the day at 9999.9.
  day.hourlyMinTemp = day.record.tempF < day.hourlyMinTemp ? day.record.tempF : day.hourlyMinTemp;

  // The running maximum and minimum of the extreme-temperature groups. A group's value is
  // taken when it is at least as high (low) as the running one, or when there is none
  // yet; otherwise the group's field takes the running value. Both then hold the higher
  // (lower) of the two. Lanes: the group maximum and minimum, then the running ones; the
  // minima are negated, so that one test "at least as high" serves both (negation is
  // exact, and the lower of two values is the higher of their negations).
  const Lanes minima = {0, INT32_MIN, 0, INT32_MIN};  // their sign bits
  const Reals extremes = {day.maxTemp, day.minTemp, day.runningMaxTemp, day.runningMinTemp};
  const Reals groups = negated(minima, extremes);
  const Reals running = __builtin_shufflevector(groups, groups, 2, 3, 2, 3);
  const Reals none = negated(minima, Reals{} + kMissingTemp);
  const Lanes taken = (groups >= running) | (running == none);
  const Lanes present = groups != none;
  const Reals both = taken ? groups : running;
  const Reals groupsAfter = present ? both : groups;
  const Reals runningAfter = present ? both : running;
  const Reals after = negated(minima, __builtin_shufflevector(groupsAfter, runningAfter, 0, 1, 4, 5));
  day.maxTemp = after[0];
  day.minTemp = after[1];
  day.runningMaxTemp = after[2];
  day.runningMinTemp = after[3];

  takeDayIdentity(day);

  day.lastCountedHour = countedHour;
}

}  // namespace tervale
