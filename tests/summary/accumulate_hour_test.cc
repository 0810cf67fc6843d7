/*
 * Tests how accumulateHour folds one record at a time into the counts, sums and extremes of a
 * DayState. A test takes a new day, clears the record, fills it in and accumulates it; the day
 * keeps what earlier records left, so their order matters. The means take a value only from a
 * record with a temperature whose hour differs from the last counted one, and they stop at 24.
 * Highest and lowest values also come from records that the means leave out. The group extremes
 * are kept apart from both and need no hourly temperature.
 */
#include "summary/accumulate_hour.h"

#include <utility>
#include <vector>

#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::freshDay;

// The default dew point lets a case name only hour and temperature and still have a dew point to
// count.
struct Hour {
  int hour;
  float tempF;
  float dewPointF = 40.0f;
};

// Accumulates records at the given rounded hours into one day.
std::unique_ptr<DayState> accumulate(const std::vector<Hour>& hours) {
  // One day serves the whole list, so counts, sums and the last counted hour carry over from
  // record to record; only the record is cleared in the loop.
  auto day = freshDay();
  for (const Hour& h : hours) {
    resetRecordValues(*day);
    day->record.obsHour = h.hour;
    day->record.tempF = h.tempF;
    day->record.dewPointF = h.dewPointF;
    // Present in every record, so the wind speed count follows the temperature count and a case
    // needs just one expected count for both.
    day->record.windSpeedKt = 10.0f;
    accumulateHour(*day);
  }
  return day;
}

TEST(AccumulateHour, OneObservationPerRoundedHour) {
  struct Case { const char* what; std::vector<Hour> hours; int count; float sum; float high; float low; };
  // In the first case 50 and 40 add up to 90 over two hours, while the uncounted 60 still becomes
  // the highest. In the second, hour 10 counts again after 11, because an hour is compared with
  // the last counted one and not with all earlier ones. In the third, 10 is still the last counted
  // hour after the missing temperature, so 52 at hour 11 counts: 50 + 52 = 102.
  const Case cases[] = {
      {"a second record in the same hour is not counted but sets the extremes",
       {{11, 50.0f}, {11, 60.0f}, {12, 40.0f}}, 2, 90.0f, 60.0f, 40.0f},
      {"hours 10, 11, 10 are all counted", {{10, 50.0f}, {11, 50.0f}, {10, 50.0f}}, 3, 150.0f, 50.0f, 50.0f},
      {"a record without temperature does not move the last counted hour",
       {{10, 50.0f}, {11, kMissingTemp}, {11, 52.0f}}, 2, 102.0f, 52.0f, 50.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = accumulate(c.hours);
    EXPECT_EQ(c.count, day->tempCount);
    EXPECT_SAME_FLOAT(c.sum, day->tempSum);
    EXPECT_SAME_FLOAT(c.high, day->hourlyMaxTemp);
    EXPECT_SAME_FLOAT(c.low, day->hourlyMinTemp);
    EXPECT_EQ(c.count, day->windSpeedCount);
  }
}

TEST(AccumulateHour, CountsStopAtTwentyFourButExtremesTakeEveryHour) {
  std::vector<Hour> hours;
  // The bound is inclusive: 25 records with differing hours, from 40 to 64 degrees. The 64 arrives
  // when 24 are already counted, so it can show only in the maximum.
  for (int h = 0; h <= 24; ++h) hours.push_back({h, 40.0f + static_cast<float>(h)});
  auto day = accumulate(hours);
  EXPECT_EQ(24, day->tempCount);
  EXPECT_EQ(24, day->dewPointCount);
  EXPECT_SAME_FLOAT(64.0f, day->hourlyMaxTemp);
  EXPECT_SAME_FLOAT(40.0f, day->hourlyMinTemp);
}

TEST(AccumulateHour, DewPointOfAnAlreadyCountedHourIsNotCounted) {
  // The first record uses up hour 9 by its temperature alone, so the dew point of the second comes
  // too late.
  auto day = accumulate({{9, 50.0f, kMissingTemp}, {9, 50.0f, 40.0f}});
  EXPECT_EQ(1, day->tempCount);
  EXPECT_EQ(0, day->dewPointCount);
}

TEST(AccumulateHour, WindGustAndExtremesCountWithoutTemperature) {
  auto day = freshDay();
  resetRecordValues(*day);
  day->record.obsHour = 3;
  day->record.windSpeedKt = 12.0f;
  day->record.gustKt = 20.0f;
  day->record.supplementaryWindKt = 15.0f;
  day->maxTemp = 70.0f;
  accumulateHour(*day);
  // The second record brings no wind values, and the maxima 12, 20 and 15 of the first must
  // survive it.
  resetRecordValues(*day);
  day->maxTemp = 65.0f;  // a lower group maximum later the same day
  accumulateHour(*day);
  EXPECT_EQ(0, day->windSpeedCount);
  EXPECT_SAME_FLOAT(12.0f, day->maxWindSpeed);
  EXPECT_SAME_FLOAT(20.0f, day->maxGust);
  EXPECT_SAME_FLOAT(15.0f, day->maxSupplementaryWind);
  EXPECT_SAME_FLOAT(70.0f, day->runningMaxTemp);
  // The group field itself is rewritten: after the call it holds the day's highest group, not the
  // 65 of the last record.
  EXPECT_SAME_FLOAT(70.0f, day->maxTemp);
  EXPECT_EQ(kNoHour, day->lastCountedHour);
}

TEST(AccumulateHour, EachMeanTakesItsValueOnlyWithATemperatureInANewHour) {
  // One record of a fresh day, with one value missing at a time: every other mean counts
  // it; without a temperature none does, though the highest values still take it.
  struct Case { const char* what; float CurrentRecord::*missing; int counts[6]; };
  // The counts stand in the same order as the three arrays filled after the call: temperature, dew
  // point, sea-level pressure, station pressure, visibility, wind speed.
  const Case cases[] = {
      {"all present", nullptr, {1, 1, 1, 1, 1, 1}},
      {"no temperature", &CurrentRecord::tempF, {0, 0, 0, 0, 0, 0}},
      {"no dew point", &CurrentRecord::dewPointF, {1, 0, 1, 1, 1, 1}},
      {"no sea-level pressure", &CurrentRecord::seaLevelPressureMb, {1, 1, 0, 1, 1, 1}},
      {"no station pressure", &CurrentRecord::stationPressureMb, {1, 1, 1, 0, 1, 1}},
      {"no visibility", &CurrentRecord::visibilityMi, {1, 1, 1, 1, 0, 1}},
      {"no wind speed", &CurrentRecord::windSpeedKt, {1, 1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    resetRecordValues(*day);
    day->record.obsHour = 7;
    day->record.tempF = -4.5f;
    day->record.dewPointF = -9.0f;
    day->record.seaLevelPressureMb = 1013.2f;
    day->record.stationPressureMb = 990.1f;
    day->record.visibilityMi = 6.2f;
    day->record.windSpeedKt = 11.7f;
    // Visibility and wind speed have a different missing marker from temperatures and pressures,
    // so the marker must suit the chosen member.
    const bool missingSpeed = c.missing == &CurrentRecord::visibilityMi || c.missing == &CurrentRecord::windSpeedKt;
    if (c.missing != nullptr) day->record.*c.missing = missingSpeed ? kMissingSpeed : kMissingTemp;
    // Copied before the call, so that the expected sums come from the values put in.
    const DayState before = *day;
    accumulateHour(*day);
    const int counts[6] = {day->tempCount, day->dewPointCount, day->seaLevelPressureCount,
                           day->stationPressureCount, day->visibilityCount, day->windSpeedCount};
    const float sums[6] = {day->tempSum, day->dewPointSum, day->seaLevelPressureSum,
                           day->stationPressureSum, day->visibilitySum, day->windSpeedSum};
    const float values[6] = {before.record.tempF, before.record.dewPointF, before.record.seaLevelPressureMb,
                             before.record.stationPressureMb, before.record.visibilityMi, before.record.windSpeedKt};
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.counts[i], counts[i]);
      // With one observation the sum is the value itself; with none it must stay 0, which would
      // reveal a missing marker that had been added.
      EXPECT_SAME_FLOAT(c.counts[i] == 1 ? values[i] : 0.0f, sums[i]);
    }
    EXPECT_SAME_FLOAT(c.missing == &CurrentRecord::windSpeedKt ? 0.0f : 11.7f, day->maxWindSpeed);
  }
}

TEST(AccumulateHour, ExtremeGroupsKeepTheRunningExtremesOfTheDay) {
  // The group maximum and minimum of successive records (9999.9: none in that record's
  // field), and what the running extremes and the group fields hold after the last one.
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> groups;
    float runningMax, runningMin, maxTemp, minTemp;
  };
  const float M = kMissingTemp;
  const Case cases[] = {
      {"the first group starts them", {{70.0f, 50.0f}}, 70.0f, 50.0f, 70.0f, 50.0f},
      {"a higher maximum and a lower minimum are taken", {{70.0f, 50.0f}, {75.0f, 45.0f}}, 75.0f, 45.0f,
       75.0f, 45.0f},
      {"a lower maximum and a higher minimum take the running values",
       {{70.0f, 50.0f}, {65.0f, 55.0f}}, 70.0f, 50.0f, 70.0f, 50.0f},
      {"below zero: the lower of two negative minima", {{-10.0f, -3.0f}, {-12.0f, -5.0f}}, -10.0f, -5.0f,
       -10.0f, -5.0f},
      {"below zero: a higher negative minimum is not taken", {{-10.0f, -5.0f}, {-8.0f, -3.0f}}, -8.0f,
       -5.0f, -8.0f, -5.0f},
      {"zero against a negative value", {{0.0f, 0.0f}, {-1.0f, -1.0f}}, 0.0f, -1.0f, 0.0f, -1.0f},
      {"a record with only a minimum leaves the maximum none", {{M, 40.0f}}, M, 40.0f, M, 40.0f},
      {"no group leaves both none", {{M, M}}, M, M, M, M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    for (const auto& [maxTemp, minTemp] : c.groups) {
      resetRecordValues(*day);
      day->record.obsHour = 5;
      // Set anew for each record, since the previous call left the running values in these two
      // fields.
      day->maxTemp = maxTemp;
      day->minTemp = minTemp;
      accumulateHour(*day);
    }
    EXPECT_SAME_FLOAT(c.runningMax, day->runningMaxTemp);
    EXPECT_SAME_FLOAT(c.runningMin, day->runningMinTemp);
    EXPECT_SAME_FLOAT(c.maxTemp, day->maxTemp);
    EXPECT_SAME_FLOAT(c.minTemp, day->minTemp);
  }
}

}  // namespace
}  // namespace tervale
