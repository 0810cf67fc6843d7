// What a station's days take from the records before them: a station numbered 999999 is
// known by its WBAN number, and nothing carried from day to day reaches another station.
#include <string>
#include <vector>

#include "precip/precipitation_fixture.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::columns;
using testing::hourlyLine;
using testing::precipitationGroup;
using testing::Record;
using testing::runInMemory;

// One record of a day: its hour, air temperature (tenths of degC) and groups.
struct Hour {
  int hour;
  int airTemp = 100;
  std::string additional = {};
  int minute = 0;
};

std::string daysOf(Record base, const std::vector<Hour>& hours) {
  std::string text;
  for (const Hour& h : hours) {
    base.hour = h.hour;
    base.airTemp = h.airTemp;
    base.additional = h.additional;
    base.minute = h.minute;
    text += hourlyLine(base) + "\n";
  }
  return text;
}

Record unnumbered(int wban, int dayOfMonth) {
  Record r;
  r.station = 999999;
  r.wban = wban;
  r.year = 2015;
  r.month = 1;
  r.day = dayOfMonth;
  return r;
}

// Identity, TEMP with its count, MAX and MIN of a daily line.
std::string identityAndTemperatures(const std::string& out, int line) {
  return columns(out, line, 1, 24) + "|" + columns(out, line, 27, 35) + "|" + columns(out, line, 105, 121);
}

TEST(StationIdentity, StationsNumbered999999AreToldApartByTheirWban) {
  // Before: one line 999999 22222 with TEMP 9.0 over 8 hours, MAX 25.0 of the first
  // station and MIN -5.0 of the second.
  const std::string out = runInMemory(
      daysOf(unnumbered(11111, 1), {{0, 150}, {6, 250}, {12, 200}, {18, 200}}) +
      daysOf(unnumbered(22222, 1), {{1, 10}, {7, -50}, {13, -20}, {19, -20}}));
  ASSERT_EQ(2u * (kDailyLineLength + 2), out.size());
  EXPECT_EQ("999999 11111  2015 01 01|  20.0  4|  25.0 1   15.0 1", identityAndTemperatures(out, 0));
  EXPECT_EQ("999999 22222  2015 01 01|  -2.0  4|   1.0 1   -5.0 1", identityAndTemperatures(out, 1));
}

TEST(StationIdentity, AStationNumbered999999InheritsNothingFromAnotherOne) {
  // The first station's daily amount and snow depth of 60 cm; the second one reports
  // 3.0 + 3.0 + 4.0 mm in six-hour groups and 2 cm of snow on the next date.
  // Before: PRCP 0.0 G (no daily amount after a positive one) and SNDP 999.9 (a fall of
  // more than 20 inches from the other station's depth).
  const std::string first = daysOf(unnumbered(11111, 1), {{0}, {6}, {12, 100, precipitationGroup(1, "24", 50)},
                                                           {18, 100, "AJ100601M0999999M"}});
  const std::string second =
      daysOf(unnumbered(22222, 2), {{1},
                                    {6, 100, precipitationGroup(1, "06", 30)},
                                    {12, 100, precipitationGroup(1, "06", 30)},
                                    {18, 100, precipitationGroup(1, "06", 40) + "AJ100021M0999999M"}});
  const std::string out = runInMemory(first + second);
  ASSERT_EQ(2u * (kDailyLineLength + 2), out.size());
  EXPECT_EQ("999999 11111  2015 01 01|  5.0 G  60.0", columns(out, 0, 1, 24) + "|" + columns(out, 0, 123, 135));
  EXPECT_EQ("999999 22222  2015 01 02| 10.0 C   2.0", columns(out, 1, 1, 24) + "|" + columns(out, 1, 123, 135));
}

TEST(StationIdentity, ANumberedStationKeepsItsDayAndCarryOverWhenItsWbanChanges) {
  Record first;
  first.day = 1;
  Record otherWban = first;
  otherWban.wban = 12345;
  Record nextDay = otherWban;
  nextDay.day = 2;
  // One day over both WBAN numbers; on the next date the same daily amount of 2.5 inches
  // again is refused as a repeat of the day before (a station without it writes 63.5 G).
  const std::string out = runInMemory(daysOf(first, {{0}, {6, 100, precipitationGroup(1, "24", 635)}}) +
                                      daysOf(otherWban, {{12}, {18}}) +
                                      daysOf(nextDay, {{0}, {6}, {12, 100, precipitationGroup(1, "24", 635)}, {18}}));
  ASSERT_EQ(2u * (kDailyLineLength + 2), out.size());
  EXPECT_EQ("725300 12345  2014 01 01  4| 63.5 G", columns(out, 0, 1, 24) + columns(out, 0, 33, 35) + "|" + columns(out, 0, 123, 129));
  EXPECT_EQ("725300 12345  2014 01 02  4|  0.0 I", columns(out, 1, 1, 24) + columns(out, 1, 33, 35) + "|" + columns(out, 1, 123, 129));
}

// Station 725300 files six-hour groups only at hours 0, 6, 12, 18 and 24, and refuses an
// hour-0 group the day after one reported at hour 24. Station 725301 does the same.
Record juneDay(int station, int dayOfMonth) {
  Record r;
  r.station = station;
  r.year = 2015;
  r.month = 6;
  r.day = dayOfMonth;
  return r;
}

// The PRCP columns of every line.
std::vector<std::string> precipitationColumns(const std::string& out) {
  std::vector<std::string> prcp;
  for (std::size_t line = 0; line * (kDailyLineLength + 2) < out.size(); ++line) {
    prcp.push_back(columns(out, static_cast<int>(line), 1, 6) + columns(out, static_cast<int>(line), 122, 129));
  }
  return prcp;
}

TEST(StationChange, NothingCarriedFromDayToDayReachesTheNextStation) {
  const std::string lateGroup = precipitationGroup(1, "06", 20);  // at 23:40, hour 24
  const std::string hourZeroGroup = precipitationGroup(1, "06", 30);
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> prcp;
  };
  const Case cases[] = {
      // Before: the last written day's hour 24 reached the other station, whose hour-0
      // group was refused: 0.0 I.
      {"after an unwritten last day, from the last written one",
       daysOf(juneDay(725300, 1), {{1}, {2}, {3}, {23, 100, lateGroup, 40}}) +
           daysOf(juneDay(725300, 2), {{1}, {2}}) +
           daysOf(juneDay(725301, 3), {{0, 100, hourZeroGroup}, {1}, {2}, {3}}),
       {"725300   2.0 A", "725301   3.0 A"}},
      // Before: the unwritten day's hour 24 passed through the other station's first day
      // (its six-hour group has depth 0) into that station's carry-over: 0.0 I.
      {"from the unwritten last day itself, through the next station's first day",
       daysOf(juneDay(725300, 1), {{1}, {2}, {3}, {4}}) +
           daysOf(juneDay(725300, 2), {{1}, {23, 100, lateGroup, 40}}) +
           daysOf(juneDay(725301, 3), {{1}, {2}, {3}, {6, 100, precipitationGroup(1, "06", 0)}}) +
           daysOf(juneDay(725301, 4), {{0, 100, hourZeroGroup}, {1}, {2}, {3}}),
       {"725300   0.0 I", "725301   0.0 A", "725301   3.0 A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.prcp, precipitationColumns(runInMemory(c.input)));
  }
}

}  // namespace
}  // namespace tervale
