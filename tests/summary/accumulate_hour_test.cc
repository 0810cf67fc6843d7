#include "summary/accumulate_hour.h"

#include <vector>

#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::freshDay;

struct Hour {
  int hour;
  float tempF;
  float dewPointF = 40.0f;
};

// Accumulates records at the given rounded hours into one day.
std::unique_ptr<DayState> accumulate(const std::vector<Hour>& hours) {
  auto day = freshDay();
  for (const Hour& h : hours) {
    resetRecordValues(*day);
    day->obsHour = h.hour;
    day->tempF = h.tempF;
    day->dewPointF = h.dewPointF;
    day->windSpeedKt = 10.0f;
    accumulateHour(*day);
  }
  return day;
}

TEST(AccumulateHour, OneObservationPerRoundedHour) {
  struct Case { const char* what; std::vector<Hour> hours; int count; float sum; float high; float low; };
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
  for (int h = 0; h <= 24; ++h) hours.push_back({h, 40.0f + static_cast<float>(h)});
  auto day = accumulate(hours);
  EXPECT_EQ(24, day->tempCount);
  EXPECT_EQ(24, day->dewPointCount);
  EXPECT_SAME_FLOAT(64.0f, day->hourlyMaxTemp);
  EXPECT_SAME_FLOAT(40.0f, day->hourlyMinTemp);
}

TEST(AccumulateHour, DewPointOfAnAlreadyCountedHourIsNotCounted) {
  auto day = accumulate({{9, 50.0f, kMissingTemp}, {9, 50.0f, 40.0f}});
  EXPECT_EQ(1, day->tempCount);
  EXPECT_EQ(0, day->dewPointCount);
}

TEST(AccumulateHour, WindGustAndExtremesCountWithoutTemperature) {
  auto day = freshDay();
  resetRecordValues(*day);
  day->obsHour = 3;
  day->windSpeedKt = 12.0f;
  day->gustKt = 20.0f;
  day->supplementaryWindKt = 15.0f;
  day->maxTemp = 70.0f;
  accumulateHour(*day);
  resetRecordValues(*day);
  day->maxTemp = 65.0f;  // a lower group maximum later the same day
  accumulateHour(*day);
  EXPECT_EQ(0, day->windSpeedCount);
  EXPECT_SAME_FLOAT(12.0f, day->maxWindSpeed);
  EXPECT_SAME_FLOAT(20.0f, day->maxGust);
  EXPECT_SAME_FLOAT(15.0f, day->maxSupplementaryWind);
  EXPECT_SAME_FLOAT(70.0f, day->runningMaxTemp);
  EXPECT_SAME_FLOAT(70.0f, day->maxTemp);
  EXPECT_EQ(kNoHour, day->lastCountedHour);
}

}  // namespace
}  // namespace tervale
