/*
 * Tests how the day's maximum and minimum temperature are settled from extreme groups and hourly
 * temperatures, going from a single check to a whole run. The check against the mean is called
 * alone first, then summarizeDay works on totals set by hand, accumulateHour builds the running
 * group extremes, and finally runInMemory turns input lines into a daily line. An extreme taken
 * from the hourly temperatures is flagged '*' in the day and 1 in the output; one kept from a
 * group has a blank and 0. When the hourly value wins depends on the station's practice group and,
 * for group 1, on the date.
 */
#include "summary/max_min_temperature.h"

#include "day/reporting_practice.h"
#include "summary/accumulate_hour.h"
#include "summary/summarize_day.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::columns;
using testing::freshDay;
using testing::hourlyLine;
using testing::joinLines;
using testing::Record;
using testing::runInMemory;

constexpr float kNone = kMissingTemp;  // no extreme group, or no lowest hourly temperature
constexpr int32_t kGroupOneStation = 725300;
constexpr int32_t kGroupZeroStation = 500000;
constexpr int32_t kGroupTwoStation = 250000;

TEST(MaxMinAgainstMean, RefusesExtremesInconsistentWithTheMean) {
  struct Case {
    const char* what;
    float max, min, mean;
    float wantMax, wantMin;
  };
  // An extreme must lie more than 0 and less than 30 from the mean: with a mean of 50, a maximum
  // of 80 goes and 79.9 stays. The two are also compared with each other: 45 under 48 removes
  // both, although 48 alone would pass against 50.
  const Case cases[] = {
      {"a maximum without a minimum stands", 60.0f, kNone, 50.0f, 60.0f, kNone},
      {"a maximum below the minimum makes both missing", 45.0f, 48.0f, 50.0f, kNone, kNone},
      {"a maximum equal to the mean goes", 50.0f, 40.0f, 50.0f, kNone, 40.0f},
      {"a minimum equal to the mean goes", 60.0f, 50.0f, 50.0f, 60.0f, kNone},
      {"thirty from the mean goes", 80.0f, 20.0f, 50.0f, kNone, kNone},
      {"just under thirty from the mean stays", 79.9f, 20.1f, 50.0f, 79.9f, 20.1f},
      {"a missing mean refuses both", 60.0f, 40.0f, kMissingTemp, kNone, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->maxTemp = c.max;
    day->minTemp = c.min;
    day->meanTemp = c.mean;
    checkMaxMinAgainstMean(*day);
    EXPECT_SAME_FLOAT(c.wantMax, day->maxTemp);
    EXPECT_SAME_FLOAT(c.wantMin, day->minTemp);
  }
}

// From July 1996 on, a group-1 station that takes one extreme from the hourly temperatures takes
// the other from them too. Year and month have to be compared together: December 1995 has a later
// month than July but is too early, and January 1997 has an earlier month but is late enough.
TEST(MaxMinTemperatures, SettledFromGroupsAndHourlyTemperatures) {
  struct Case {
    const char* what;
    int32_t station, year, month;
    float groupMax, groupMin, hourlyMax, hourlyMin;
    float wantMax;
    char wantMaxFlag;
    float wantMin;
    char wantMinFlag;
    int32_t tempCount = 4;  // four hourly temperatures summing to 200: a mean of 50.0
  };
  // For group 1 a group value 15 or more away from the hourly one is replaced: 76 - 60 = 16 and 75
  // - 60 = 15 go, 62 - 60 = 2 stays. Group 2 keeps 76, which is only 26 above the mean of 50. At a
  // group-0 station 80 is refused for being 30 above the mean, and 60 is filled in. A group value
  // less extreme than the hourly one gives way as well, as 58 does to 60.
  const Case cases[] = {
      {"no groups: both from the hourly temperatures", kGroupZeroStation, 2014, 1,
       kNone, kNone, 60.0f, 40.0f, 60.0f, '*', 40.0f, '*'},
      {"groups beyond the hourly extremes stand", kGroupZeroStation, 2014, 1,
       62.0f, 38.0f, 60.0f, 40.0f, 62.0f, ' ', 38.0f, ' '},
      {"a small deviation leaves group 1 its groups", kGroupOneStation, 2014, 1,
       62.0f, 38.0f, 60.0f, 40.0f, 62.0f, ' ', 38.0f, ' '},
      {"group 1: a deviation of 16 takes the hourly maximum, the minimum follows",
       kGroupOneStation, 2014, 1, 76.0f, 38.0f, 60.0f, 40.0f, 60.0f, '*', 40.0f, '*'},
      {"group 2 keeps a deviating maximum", kGroupTwoStation, 2014, 1,
       76.0f, 38.0f, 60.0f, 40.0f, 76.0f, ' ', 38.0f, ' '},
      {"group 1 before the pairing: a deviation of exactly 15 replaces", kGroupOneStation,
       1990, 1, 75.0f, 38.0f, 60.0f, 40.0f, 60.0f, '*', 38.0f, ' '},
      {"group 1: a deviating minimum is replaced too", kGroupOneStation, 1990, 1,
       62.0f, 24.0f, 60.0f, 40.0f, 62.0f, ' ', 40.0f, '*'},
      {"a maximum 30 above the mean is refused and filled in", kGroupZeroStation, 2014, 1,
       80.0f, 38.0f, 60.0f, 40.0f, 60.0f, '*', 38.0f, ' '},
      {"an hourly maximum above the group one replaces it", kGroupZeroStation, 2014, 1,
       58.0f, 38.0f, 60.0f, 40.0f, 60.0f, '*', 38.0f, ' '},
      {"group 1, June 1996: the minimum keeps its group value", kGroupOneStation, 1996, 6,
       58.0f, 38.0f, 60.0f, 40.0f, 60.0f, '*', 38.0f, ' '},
      {"group 1, July 1996: the minimum follows the maximum", kGroupOneStation, 1996, 7,
       58.0f, 38.0f, 60.0f, 40.0f, 60.0f, '*', 40.0f, '*'},
      {"group 1, July 1996: the maximum follows the minimum", kGroupOneStation, 1996, 7,
       62.0f, 42.0f, 60.0f, 40.0f, 60.0f, '*', 40.0f, '*'},
      {"group 1, December 1995: no pairing", kGroupOneStation, 1995, 12,
       62.0f, 42.0f, 60.0f, 40.0f, 62.0f, ' ', 40.0f, '*'},
      {"group 1, January 1997: the maximum follows the minimum", kGroupOneStation, 1997, 1,
       62.0f, 42.0f, 60.0f, 40.0f, 60.0f, '*', 40.0f, '*'},
      {"equal group extremes are both refused, then filled in", kGroupZeroStation, 2014, 1,
       50.5f, 50.5f, 60.0f, 40.0f, 60.0f, '*', 40.0f, '*'},
      {"every hourly temperature equal: filled in, then refused, flags blank",
       kGroupOneStation, 2014, 1, kNone, kNone, 50.0f, 50.0f, kNone, ' ', kNone, ' '},
      {"an hourly minimum too far below the mean is refused after it was taken",
       kGroupOneStation, 2014, 1, 76.0f, 38.0f, 60.0f, 15.0f, 60.0f, '*', kNone, ' '},
      {"a missing mean leaves both missing with blank flags", kGroupOneStation, 2014, 1,
       62.0f, 38.0f, 60.0f, 40.0f, kNone, ' ', kNone, ' ', 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->dayStation = c.station;
    day->dayYear = c.year;
    day->dayMonth = c.month;
    // Closed by a later record of the same station.
    day->record.stationNumber = c.station;
    day->record.obsYear = c.year;
    day->record.obsHour = 23;
    // Done once station and date are in place and ahead of summarizeDay, because the expected
    // results differ by practice group.
    classifyReportingPractice(*day);
    // The sum grows with the count, so three temperatures would also average 50; it is the count
    // below four that leaves the mean missing.
    day->tempSum = 50.0f * static_cast<float>(c.tempCount);
    day->tempCount = c.tempCount;
    day->maxTemp = c.groupMax;
    day->minTemp = c.groupMin;
    day->hourlyMaxTemp = c.hourlyMax == kNone ? kNoHighestTemp : c.hourlyMax;
    day->hourlyMinTemp = c.hourlyMin;
    // The check against the mean matters both before and after hourly values are filled in. When
    // every hourly temperature is 50, the filled extremes equal the mean and are dropped again; an
    // hourly minimum of 15 is 35 below 50 and goes too. A value refused at that point also loses
    // its '*'.
    summarizeDay(*day);
    EXPECT_SAME_FLOAT(c.wantMax, day->maxTemp);
    EXPECT_EQ(c.wantMaxFlag, day->maxTempFlag);
    EXPECT_SAME_FLOAT(c.wantMin, day->minTemp);
    EXPECT_EQ(c.wantMinFlag, day->minTempFlag);
  }
}

TEST(MaxMinTemperatures, RunningExtremesKeepTheDaysHighestAndLowestGroup) {
  // What the extreme-temperature decoder leaves in maxTemp and minTemp before each
  // record is accumulated; kNone where it left them untouched after a record
  // without such a group.
  struct Step {
    const char* what;
    float groupMax, groupMin;
    float wantMax, wantMin;
  };
  // The steps share one day, so each builds on those before it and they cannot be reordered
  // freely. After -4 and -20, the second step offers -10, which is lower than -4, and -12, which
  // is higher than -20, so both earlier values return. The first step would fail if the running
  // maximum began at 0.
  const Step steps[] = {
      {"a first maximum below freezing is taken", -4.0f, -20.0f, -4.0f, -20.0f},
      {"a lower maximum and a higher minimum fall back", -10.0f, -12.0f, -4.0f, -20.0f},
      {"equal values stand", -4.0f, -20.0f, -4.0f, -20.0f},
      {"a higher maximum and a lower minimum are taken", 3.0f, -25.0f, 3.0f, -25.0f},
  };
  auto day = freshDay();
  day->record.obsHour = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    day->maxTemp = s.groupMax;
    day->minTemp = s.groupMin;
    day->record.obsHour += 1;
    accumulateHour(*day);
    EXPECT_SAME_FLOAT(s.wantMax, day->maxTemp);
    EXPECT_SAME_FLOAT(s.wantMax, day->runningMaxTemp);
    EXPECT_SAME_FLOAT(s.wantMin, day->minTemp);
    EXPECT_SAME_FLOAT(s.wantMin, day->runningMinTemp);
  }
}

TEST(MaxMinTemperatures, LastDayOfAStationFollowsItsOwnPracticeGroup) {
  // Hourly temperatures 41, 50, 50 and 59 F (mean 50) and a group maximum of 76 F and
  // minimum of 38 F, given to the first day as if its first record had carried them.
  // For a group-1 station the deviation of the maximum takes both extremes from the
  // hourly temperatures (15.0 C and 5.0 C, flagged); other stations keep the groups
  // (24.4 C and 3.3 C). The record that closes the day must not decide.
  const std::string groupOneByHourly = "  15.0 1    5.0 1";
  const std::string keptGroups = "  24.4 0    3.3 0";
  struct Case {
    const char* what;
    int32_t station, nextStation, nextWban;
    std::string want;
  };
  const Case cases[] = {
      {"group-1 day closed by a group-2 station", kGroupOneStation, kGroupTwoStation, 12345,
       groupOneByHourly},
      {"group-1 day closed by a group-7 record", kGroupOneStation, 150000, 12345, groupOneByHourly},
      {"group-1 day closed by the stop record", kGroupOneStation, 999999, 99999, groupOneByHourly},
      {"group-2 day closed by a group-1 station", kGroupTwoStation, kGroupOneStation, 12345,
       keptGroups},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string input;
    // Tenths of a degree Celsius: 50 is 5.0 C or 41 F, 150 is 15.0 C or 59 F. Fewer than four
    // would leave the day without a mean and both extremes missing.
    const int tenthsC[] = {50, 100, 100, 150};
    for (int i = 0; i < 4; ++i) {
      Record r;
      r.station = c.station;
      // Hours 0, 6, 12 and 18 differ, so all four temperatures are counted.
      r.hour = 6 * i;
      r.airTemp = tenthsC[i];
      input += hourlyLine(r) + "\n";
    }
    Record next;
    next.station = c.nextStation;
    next.wban = c.nextWban;
    next.hour = 6;
    input += joinLines({hourlyLine(next)});
    auto day = freshDay();
    // Set before the run, which works on the day passed in and so finds these values at its first
    // record.
    day->maxTemp = 76.0f;
    day->minTemp = 38.0f;
    const std::string out = runInMemory(input, 1 << 20, day.get());
    // There is room for one daily line only, so the closing record must not produce a second. The
    // assertion ends the test before columns reads from output of another length.
    ASSERT_EQ(std::size_t(kDailyLineLength + 2), out.size());
    EXPECT_EQ(c.want, columns(out, 0, 105, 121));
  }
}

}  // namespace
}  // namespace tervale
