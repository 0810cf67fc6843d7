/*
 * Checks how a record's station number, year and hour are turned into a practice group, an hour
 * kind and two flags, which the classification writes back into the same record. A table of single
 * cases covers the edges of the station ranges and years, a sweep runs through the hours in both
 * directions, and a last pass compares the station-only predicates with the classification. Each
 * test reuses one day state, so a value left over from an earlier call shows up as a mismatch.
 */
#include "day/reporting_practice.h"

#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::freshDay;

TEST(ReportingPractice, StationYearAndHourGiveGroupAndFlags) {
  struct Case {
    const char* what;
    int32_t station, year, hour;
    // In the rows below hourKind is 2 at hours 0, 6, 12 and 18, 0 at hour 24 and 1 at other hours,
    // 25 included. ninetyNine is 1 only in rows of groups 2, 4 and 7 with a year up to 1999.
    int32_t group, hourKind, precipFlag, ninetyNine;
  };
  // Range edges come with a neighbour on the other side: 690000 is group 1 and 689999 is group 0.
  // The group can also depend on the year (961000 joins group 3 in 1982) or on the hour (10000 is
  // group 7 at hour 6, group 0 at hour 5).
  const Case cases[] = {
      {"group 1 off the synoptic hours sets the precipitation flag", 994500, 2000, 3, 1, 1, 1, 0},
      {"group 1 at a synoptic hour does not", 994500, 2000, 12, 1, 2, 0, 0},
      {"group 1 at hour 24 is of neither hour kind", 725300, 2000, 24, 1, 0, 0, 0},
      {"first station of the first group-1 range", 690000, 1950, 5, 1, 1, 1, 0},
      {"just below it is group 0", 689999, 1950, 5, 0, 1, 0, 0},
      {"last station of the first group-1 range", 789999, 1950, 0, 1, 2, 0, 0},
      {"last station of the second group-1 range", 912999, 1990, 7, 1, 1, 1, 0},
      {"just past the second group-1 range", 913000, 1990, 7, 0, 1, 0, 0},
      {"third group-1 range starts at 994000", 994000, 1990, 7, 1, 1, 1, 0},
      {"group 2 at a synoptic hour up to 1999", 389999, 1999, 18, 2, 2, 0, 1},
      {"group 2 from 2000 on", 200000, 2000, 18, 2, 2, 0, 0},
      {"group 2 off the synoptic hours", 250000, 1990, 9, 2, 1, 0, 0},
      {"group 4 before 1973 at hour 0", 470100, 1972, 0, 4, 2, 0, 1},
      {"group 4 in 2000 at hour 0", 470100, 2000, 0, 4, 2, 1, 0},
      {"group 4 from 1973 on at any hour", 479999, 1973, 3, 4, 1, 1, 0},
      {"group 4 at hour 24 in 1990", 470000, 1990, 24, 4, 0, 1, 0},
      {"group 3 only from 1982", 961000, 1981, 12, 0, 2, 0, 0},
      {"group 3 in 1982", 961000, 1982, 12, 3, 2, 0, 0},
      {"second group-3 range", 979999, 1982, 1, 3, 1, 0, 0},
      {"gap between the group-3 ranges", 963000, 1990, 12, 0, 2, 0, 0},
      {"end of the gap", 964999, 2010, 12, 0, 2, 0, 0},
      {"group 5 sets no flag", 890000, 1990, 12, 5, 2, 0, 0},
      {"group 7 at hour 6", 10000, 2000, 6, 7, 2, 0, 0},
      {"the same station at hour 5 is group 0", 10000, 2000, 5, 0, 1, 0, 0},
      {"group 7 at hour 18 up to 1999", 150000, 1999, 18, 7, 2, 0, 1},
      {"group 7 in 2000", 150000, 2000, 18, 7, 2, 0, 0},
      {"group-7 stations at hour 12 are group 0", 179999, 1990, 12, 0, 2, 0, 0},
      {"just past the group-7 range", 180000, 1990, 18, 0, 2, 0, 0},
      {"an hour beyond 24 is off the synoptic hours", 725300, 2000, 25, 1, 1, 1, 0},
  };
  // One day state for all cases: every record is classified afresh, whatever the
  // record before it left in the four fields.
  auto day = freshDay();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    day->record.stationNumber = c.station;
    day->record.obsYear = c.year;
    day->record.obsHour = c.hour;
    classifyReportingPractice(*day);
    EXPECT_EQ(c.group, day->record.practiceGroup);
    EXPECT_EQ(c.hourKind, day->record.synopticHourKind);
    EXPECT_EQ(c.precipFlag, day->record.precipPracticeFlag);
    EXPECT_EQ(c.ninetyNine, day->record.periodNinetyNineAsTwelveHour);
  }
}

TEST(ReportingPractice, EveryHourOfTheDayInAnyOrder) {
  // Group and flags by rounded hour for a group-1 station and a group-7 station in 1999,
  // met hour by hour upwards, then downwards: what a station-year learnt at one hour must
  // not leak into another hour that the rules treat differently.
  struct Expected { int32_t group, hourKind, precipFlag, ninetyNine; };
  // Hour 24 has to be tested before the remainder: 24 % 6 is 0, so it would otherwise be expected
  // as kind 2.
  const auto groupOne = [](int32_t hour) -> Expected {
    if (hour == 24) return {1, 0, 0, 0};
    if (hour % 6 == 0) return {1, 2, 0, 0};
    return {1, 1, 1, 0};
  };
  // This station belongs to group 7 at hours 6 and 18 alone and falls back to group 0 at the
  // others, so a group remembered per station and year would be wrong here.
  const auto groupSeven = [](int32_t hour) -> Expected {
    if (hour == 6 || hour == 18) return {7, 2, 0, 1};
    if (hour == 24) return {0, 0, 0, 0};
    if (hour % 6 == 0) return {0, 2, 0, 0};
    return {0, 1, 0, 0};
  };
  struct Station { int32_t number; Expected (*expected)(int32_t); };
  // The unary plus turns each lambda into a plain function pointer, which is possible only while
  // the lambdas capture nothing.
  const Station stations[] = {{725300, +groupOne}, {150000, +groupSeven}};
  auto day = freshDay();
  day->record.obsYear = 1999;
  for (const Station& station : stations) {
    day->record.stationNumber = station.number;
    // Nothing is reset between passes: hour 6 follows 5 on the way up and 7 on the way down.
    for (const bool upwards : {true, false}) {
      for (int32_t i = 0; i <= 24; ++i) {
        const int32_t hour = upwards ? i : 24 - i;
        SCOPED_TRACE(::testing::Message() << station.number << " at hour " << hour);
        day->record.obsHour = hour;
        classifyReportingPractice(*day);
        const Expected e = station.expected(hour);
        EXPECT_EQ(e.group, day->record.practiceGroup);
        EXPECT_EQ(e.hourKind, day->record.synopticHourKind);
        EXPECT_EQ(e.precipFlag, day->record.precipPracticeFlag);
        EXPECT_EQ(e.ninetyNine, day->record.periodNinetyNineAsTwelveHour);
      }
    }
  }
}

TEST(ReportingPractice, StationRangeTestsAgreeWithTheClassification) {
  // The finished-day rules judge a day by its station alone; that must give the group
  // the record classification gives, at every station number.
  auto day = freshDay();
  day->record.obsYear = 2000;
  // At hour 6 some stations move into group 7, 11 is off the synoptic hours and 24 is of neither
  // kind; membership of groups 1 and 5 must not change with them.
  for (const int32_t hour : {0, 6, 11, 24}) {
    day->record.obsHour = hour;
    for (int32_t station = 0; station <= 999999; ++station) {
      day->record.stationNumber = station;
      classifyReportingPractice(*day);
      // ASSERT stops at the first mismatch; a misplaced range could otherwise report thousands of
      // stations.
      ASSERT_EQ(day->record.practiceGroup == 1, isPracticeGroupOneStation(station)) << station << " " << hour;
      ASSERT_EQ(day->record.practiceGroup == 5, isPracticeGroupFiveStation(station)) << station << " " << hour;
    }
  }
}

}  // namespace
}  // namespace tervale
