// After a finished day, written or not, the day state is a fresh day's but for the
// values carried to the next day and the identity the closing record gives the new day.
#include <string>
#include <vector>

#include "day/reporting_practice.h"
#include "decode/hourly_record.h"
#include "precip/precipitation_fixture.h"
#include "run/record_loop.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::hourlyLine;
using testing::precipitationGroup;
using testing::Record;

// Reads `record` as the loop does, up to the day test. The day state shows the text of
// its current record, so the line is kept in `line` while it is the current one.
void readRecord(DayState& day, const Record& record, std::string& line) {
  line = hourlyLine(record);
  resetRecordValues(day);
  readHourlyRecord(day, line);
  decodeControlSection(day);
  classifyReportingPractice(day);
}

// A January day of station 725300 whose groups touch every kind of day field: slots of
// each period, their hours and counts, extremes, snow, pressure, gust, wind and weather.
// With `written` false only two records carry a temperature.
std::vector<Record> busyDay(bool written) {
  struct Hour { int hour, minute; std::string groups; };
  const Hour hours[] = {
      {0, 0, precipitationGroup(1, "06", 10) + "MW1611"},
      {6, 0, precipitationGroup(1, "12", 20) + "OC101509"},
      {12, 0, precipitationGroup(1, "24", 50) + "KA1120M+01201" + "KA2120N+00501" + "AJ100251M0999999M" +
                  "MA1999999098601"},
      {18, 0, precipitationGroup(1, "99", 30) + "MW1711" + "OA140102009"},
      {23, 40, precipitationGroup(1, "06", 20)},
  };
  std::vector<Record> records;
  for (const Hour& h : hours) {
    Record r;
    r.hour = h.hour;
    r.minute = h.minute;
    r.airTemp = written || h.hour == 12 || h.hour == 18 ? 80 + h.hour : 9999;
    r.additional = h.groups;
    records.push_back(r);
  }
  return records;
}

TEST(DayReset, AfterAFinishedDayEveryFieldButTheCarriedOnesIsAFreshDays) {
  Record nextDate;
  nextDate.day = 16;
  Record otherStation;
  otherStation.station = 744860;
  for (const bool written : {true, false}) {
    for (const Record& closing : {nextDate, otherStation}) {
      SCOPED_TRACE(std::string(written ? "written day" : "unwritten day") +
                   (closing.station == otherStation.station ? ", another station next" : ", the next date next"));
      const auto fresh = testing::freshDay();
      const auto day = testing::freshDay();
      std::string line;
      for (const Record& r : busyDay(written)) {
        readRecord(*day, r, line);
        accumulateRecord(*day);
      }
      // The day has moved every kind of field away from its start value.
      EXPECT_TRUE(day->precip.twelveHourGroupSeen);
      EXPECT_TRUE(day->precip.sixHourTakenAt00);
      EXPECT_NE(kNoHour, day->precip.precipHourA);
      EXPECT_NE(kNoHour, day->precip.precipHourB);
      EXPECT_NE(kNoHour, day->precip.precipHourC);
      EXPECT_NE(kMissingSpeed, day->snowDepth);
      EXPECT_NE(kMissingTemp, day->maxTemp);
      EXPECT_NE(kMissingTemp, day->minTemp);
      EXPECT_EQ(1, day->rainIndicator);
      EXPECT_EQ(1, day->snowIndicator);
      EXPECT_GT(day->maxGust, 0.0f);
      EXPECT_GT(day->maxSupplementaryWind, 0.0f);
      EXPECT_GT(day->stationPressureCount, 0);

      readRecord(*day, closing, line);
      StringSink sink;
      EXPECT_EQ(written, finishDay(*day, &sink));

      // A fresh day that took its identity from the same closing record.
      fresh->record = day->record;
      takeDayIdentity(*fresh);
      EXPECT_TRUE(static_cast<const DayAccumulators&>(*fresh) == static_cast<const DayAccumulators&>(*day));
      EXPECT_TRUE(static_cast<const DayResults&>(*fresh) == static_cast<const DayResults&>(*day));
      EXPECT_TRUE(static_cast<const PrecipitationAccumulators&>(fresh->precip) ==
                  static_cast<const PrecipitationAccumulators&>(day->precip));
      EXPECT_TRUE(static_cast<const PrecipitationResults&>(fresh->precip) ==
                  static_cast<const PrecipitationResults&>(day->precip));
      if (closing.station == otherStation.station) {
        // Nothing carried reaches another station.
        EXPECT_SAME_FLOAT(kMissingSpeed, day->previousSnowDepth);
        EXPECT_SAME_FLOAT(0.0f, day->precip.previousDayPrecipA);
        EXPECT_SAME_FLOAT(0.0f, day->precip.previousDayPrecipB);
        EXPECT_EQ(kNoHour, day->precip.previousPrecipHourA);
        EXPECT_EQ(kNoHour, day->precip.previousPrecipHourB);
        EXPECT_EQ(kNoHour, day->precip.previousPrecipHourC);
      }
    }
  }
}

}  // namespace
}  // namespace tervale
