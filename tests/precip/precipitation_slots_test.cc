/*
 * Checks which slot of a day each precipitation group lands in, when a later group replaces or is
 * refused, and which hour is remembered. Most tests are tables: a new DayPrecipitation is preset,
 * the groups are filed in order through fileGroups, and the resulting fields are compared. Order
 * matters, since a group's effect depends on the slots, counts and flags left by those before it.
 * The last test runs whole records instead and reads the amount and flag from the daily line.
 */
#include "precip/precipitation_slots.h"

#include <string>
#include <vector>

#include "precip/precipitation_fixture.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::depthInches;
using testing::fileGroups;
using testing::Group;
using testing::kEmpty;
using testing::kTrace;
using testing::Practice;

void expectSixHourSlots(const float (&expected)[4], const DayPrecipitation& precip) {
  EXPECT_SAME_FLOAT(expected[0], precip.precipSixHour1);
  EXPECT_SAME_FLOAT(expected[1], precip.precipSixHour2);
  EXPECT_SAME_FLOAT(expected[2], precip.precipSixHour3);
  EXPECT_SAME_FLOAT(expected[3], precip.precipSixHour4);
}

void presetSixHourSlots(const float (&slots)[4], DayPrecipitation& precip) {
  precip.precipSixHour1 = slots[0];
  precip.precipSixHour2 = slots[1];
  precip.precipSixHour3 = slots[2];
  precip.precipSixHour4 = slots[3];
}

// One row of the six-hour tables. All four entries of `before` and `after` must be written out: an
// omitted float would be 0.0, which is a measured amount of nothing and not an empty slot. `hourA`
// may name a group that filled no slot.
struct SixHourCase {
  const char* what;
  float before[4];
  std::vector<Group> groups;
  float after[4];
  int hourA;
  int taken[5] = {};  // counts at hours 0, 6, 12, 18, 24
  // The hour left over from the day before; it matters for a group at hour 0.
  int previousHourA = kNoHour;
};

void runSixHourCases(const std::vector<SixHourCase>& cases, Practice practice) {
  for (const SixHourCase& c : cases) {
    SCOPED_TRACE(c.what);
    DayPrecipitation precip;
    // Slots and the previous hour are set before any group is filed, because placement reads them
    // to choose or refuse a slot.
    presetSixHourSlots(c.before, precip);
    precip.previousPrecipHourA = c.previousHourA;
    fileGroups(precip, c.groups, practice);
    expectSixHourSlots(c.after, precip);
    EXPECT_EQ(c.hourA, precip.precipHourA);
    const int taken[5] = {precip.sixHourTakenAt00, precip.sixHourTakenAt06, precip.sixHourTakenAt12,
                          precip.sixHourTakenAt18, precip.sixHourTakenAt24};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.taken[i], taken[i]) << "count at hour " << i * 6;
  }
}

// Hours 6-11, 12-17 and 18-23 try the slot below their own first and take their own only when that
// one is filled. The measured amount goes in before the trace: depth 0 at hour 8 puts 0.0 in the
// first slot, so the trace finds it filled and goes to the second. The hour is set by a valid
// depth above 0, even when no slot changes, as at hour 25; a trace or a depth of 0 leaves it
// alone.
TEST(SixHourPlacement, OtherPracticeGroupsFileByQuarterAndNeverCount) {
  const float E = kEmpty;
  const float d10 = depthInches(10), d13 = depthInches(13), d20 = depthInches(20);
  const float d25 = depthInches(25), d30 = depthInches(30), d40 = depthInches(40);
  const float d51 = depthInches(51), d76 = depthInches(76);
  runSixHourCases(
      {
          {"hours 6, 12, 18 each go one slot lower while it is empty", {E, E, E, E},
           {{"06", 6, 10}, {"06", 12, 20}, {"06", 18, 30}}, {d10, d20, d30, E}, 18},
          {"each quarter its own slot once the one below is filled", {E, E, E, E},
           {{"06", 3, 10}, {"06", 9, 20}, {"06", 15, 30}, {"06", 21, 40}}, {d10, d20, d30, d40}, 21},
          {"a later group of hours 0-5 replaces the first slot", {E, E, E, E},
           {{"06", 2, 30}, {"06", 5, 10}}, {d10, E, E, E}, 5},
          {"a trace of depth 0 at hour 8 fills two slots", {E, E, E, E}, {{"06", 8, 0, 2}},
           {0.0f, kTrace, E, E}, kNoHour},
          {"a trace at hours 0-5 overwrites its measured amount", {E, E, E, E}, {{"06", 3, 10, 2}},
           {kTrace, E, E, E}, 3},
          {"hour 24, fourth slot filled: a larger amount replaces the first", {d25, E, E, d51},
           {{"06", 24, 76}}, {d76, E, E, d51}, 24},
          {"hour 24, fourth slot filled: a smaller amount changes nothing", {d25, E, E, d51},
           {{"06", 24, 13}}, {d25, E, E, d51}, 24},
          {"hour 24, fourth slot filled: a zero first slot takes a smaller amount", {0.0f, E, E, d51},
           {{"06", 24, 13}}, {d13, E, E, d51}, 24},
          {"hour 24, fourth slot filled: an empty first slot takes the amount", {E, E, E, d51},
           {{"06", 24, 13}}, {d13, E, E, d51}, 24},
          {"hour 24, fourth slot empty: it takes the amount", {d25, E, E, E}, {{"06", 24, 13}},
           {d25, E, E, d13}, 24},
          {"depth 2000 is the last valid one", {E, E, E, E}, {{"06", 12, 2000}},
           {E, depthInches(2000), E, E}, 12},
          {"depth 2001 files nothing and keeps the hour", {E, E, E, E}, {{"06", 12, 2001}},
           {E, E, E, E}, kNoHour},
          {"a negative depth files nothing", {E, E, E, E}, {{"06", 12, -1}}, {E, E, E, E}, kNoHour},
          {"an out-of-range depth with a trace still files the trace", {E, E, E, E},
           {{"06", 12, 9999, 2}}, {E, kTrace, E, E}, kNoHour},
          {"an hour past 24 matches no row", {E, E, E, E}, {{"06", 25, 10}}, {E, E, E, E}, 25},
      },
      Practice{0, 0, 0});
}

// Here the hour fixes the slot: 0 and 6 the first, 12 the second, 18 the third, 24 the fourth. The
// count for the hour then refuses later groups. Two groups at hour 24 leave 10 in the fourth slot
// and the first slot empty, since the second group is refused before it can fall back there. The
// fallback is reached only when the fourth slot was filled while the count was still 0. A refused
// amount can still set the hour, as at hour 0 after a previous hour of 24.
TEST(SixHourPlacement, PracticeGroupOneFilesTheFirstGroupOfEachSynopticHour) {
  const float E = kEmpty;
  const float d10 = depthInches(10), d20 = depthInches(20);
  runSixHourCases(
      {
          {"a second group at hour 6 is not filed", {E, E, E, E}, {{"06", 6, 10}, {"06", 6, 20}},
           {d10, E, E, E}, 6, {0, 1, 0, 0, 0}},
          {"a first group of invalid depth leaves the hour open", {E, E, E, E},
           {{"06", 6, 9999}, {"06", 6, 20}}, {d20, E, E, E}, 6, {0, 1, 0, 0, 0}},
          {"hour 0 after the previous day reported at hour 24: refused but counted", {E, E, E, E},
           {{"06", 0, 10}}, {E, E, E, E}, 0, {1, 0, 0, 0, 0}, 24},
          {"hour 0 after the previous day reported at hour 18 is filed", {E, E, E, E},
           {{"06", 0, 10}}, {d10, E, E, E}, 0, {1, 0, 0, 0, 0}, 18},
          {"a trace of valid depth files only the measured amount", {E, E, E, E},
           {{"06", 12, 0, 2}}, {E, 0.0f, E, E}, kNoHour, {0, 0, 1, 0, 0}},
          {"a trace of invalid depth is filed and counted", {E, E, E, E},
           {{"06", 18, 9999, 2}, {"06", 18, 10}}, {E, E, kTrace, E}, 18, {0, 0, 0, 1, 0}},
          {"hour 24 fills the fourth slot once", {E, E, E, E}, {{"06", 24, 10}, {"06", 24, 20}},
           {E, E, E, d10}, 24, {0, 0, 0, 0, 1}},
          {"hour 24 with the fourth slot filled replaces a smaller first slot", {d10, E, E, d10},
           {{"06", 24, 20}}, {d20, E, E, d10}, 24, {0, 0, 0, 0, 1}},
          {"a hour between synoptic hours matches no row and counts nothing", {E, E, E, E},
           {{"06", 3, 10}}, {E, E, E, E}, 3},
          {"an hour past 24 matches no row and counts nothing", {E, E, E, E}, {{"06", 30, 10}},
           {E, E, E, E}, 30},
      },
      Practice{1, 0, 0});
}

// The whole state is compared, so a changed hour, count or flag fails as well as a changed slot.
// Most cases carry condition 2, which would also file a trace if the group were let through.
TEST(PrecipitationGroups, GroupsWithoutEffectLeaveTheDayUntouched) {
  struct Case { const char* what; Group group; Practice practice; int twelveHourGroupSeen; };
  const Case cases[] = {
      {"period \" 6\" is not \"06\"", {" 6", 6, 10}, {}, 0},
      {"period \"6 \" is not \"06\"", {"6 ", 6, 10}, {}, 0},
      {"an unknown period", {"03", 6, 10, 2}, {}, 0},
      {"a six-hour group of a record with the practice flag", {"06", 5, 10, 2}, {1, 1, 0}, 0},
      {"a \"99\" group without the twelve-hour flag", {"99", 6, 10, 2}, {2, 0, 0}, 0},
      {"a \"99\" group once a \"12\" group was met", {"99", 6, 10, 2}, {2, 0, 1}, 1},
      {"a \"24\" group of practice group 3", {"24", 6, 10, 2}, {3, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DayPrecipitation before;
    before.twelveHourGroupSeen = c.twelveHourGroupSeen;
    // fileGroups stores the raw depth before it places the group, so the expected state must hold
    // it already or the comparison would fail on that field alone.
    before.precipDepthRaw = c.group.depth;
    DayPrecipitation after = before;
    fileGroups(after, {c.group}, c.practice);
    EXPECT_TRUE(before == after);
  }
}

// Hours up to 11 use the first slot and 12 to 24 the second; a later valid group replaces an
// earlier one whatever its size, so 50 and then 20 leaves 20/254 inch. Any "12" group, even one of
// invalid depth, marks the day as having met one, and from then on "99" groups are ignored.
TEST(PrecipitationGroups, TwelveHourAndUnstatedPeriods) {
  struct Case {
    const char* what;
    std::vector<Group> groups;
    // Passed on as the practice's periodNinetyNineAsTwelveHour; at 0, "99" groups are not filed at
    // all.
    int ninetyNineAsTwelve;
    float first, second;
    int hourB;
    int seen;
  };
  const float E = kEmpty;
  const Case cases[] = {
      {"hour 11 fills the first slot", {{"12", 11, 30}}, 0, depthInches(30), E, 11, 1},
      {"hour 24 fills the second slot", {{"12", 24, 30}}, 0, E, depthInches(30), 24, 1},
      {"a later group of hours 12-24 replaces a larger one", {{"12", 12, 50}, {"12", 18, 20}}, 0, E,
       depthInches(20), 18, 1},
      {"depth 0 files 0 and keeps the hour", {{"12", 6, 0}}, 0, 0.0f, E, kNoHour, 1},
      {"depth 3000 is the last valid one", {{"12", 6, 3000}}, 0, depthInches(3000), E, 6, 1},
      {"depth 3001 files nothing but the group counts as met", {{"12", 6, 3001}}, 0, E, E, kNoHour, 1},
      {"a trace replaces the measured amount; the hour stays from it", {{"12", 14, 10, 2}}, 0, E,
       kTrace, 14, 1},
      {"\"99\" files as twelve hours without counting as met", {{"99", 6, 30}, {"99", 18, 40}}, 1,
       depthInches(30), depthInches(40), 18, 0},
      {"\"99\" depth 3000 is valid, 3001 is not", {{"99", 6, 3000}, {"99", 18, 3001}}, 1,
       depthInches(3000), E, 6, 0},
      {"\"99\" after a \"12\" of invalid depth is ignored", {{"12", 6, 9999}, {"99", 18, 40}}, 1, E,
       E, kNoHour, 1},
      {"a \"12\" after a \"99\" replaces it, and later \"99\" groups are ignored",
       {{"99", 6, 30}, {"12", 8, 10}, {"99", 9, 50}}, 1, depthInches(10), E, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DayPrecipitation precip;
    fileGroups(precip, c.groups, Practice{2, 0, c.ninetyNineAsTwelve});
    EXPECT_SAME_FLOAT(c.first, precip.precipTwelveHour1);
    EXPECT_SAME_FLOAT(c.second, precip.precipTwelveHour2);
    EXPECT_EQ(c.hourB, precip.precipHourB);
    EXPECT_EQ(c.seen, precip.twelveHourGroupSeen);
  }
}

// Unlike the six- and twelve-hour groups, depth 0 and a trace both set the hour here.
TEST(PrecipitationGroups, TwentyFourHourGroupReplacesTheDaysEarlierOne) {
  struct Case { const char* what; std::vector<Group> groups; float amount; int hourC; };
  const Case cases[] = {
      {"depth 0 files 0 and sets the hour", {{"24", 12, 0}}, 0.0f, 12},
      {"depth 5000 is the last valid one", {{"24", 12, 5000}}, depthInches(5000), 12},
      {"depth 5001 files nothing", {{"24", 12, 5001}}, kEmpty, kNoHour},
      {"a trace of invalid depth is filed with its hour", {{"24", 7, 9999, 2}}, kTrace, 7},
      {"a trace replaces the measured amount", {{"24", 7, 100, 2}}, kTrace, 7},
      {"a later group replaces a larger one", {{"24", 6, 500}, {"24", 18, 10}}, depthInches(10), 18},
      {"a later group of invalid depth keeps the earlier one", {{"24", 6, 500}, {"24", 18, 9999}},
       depthInches(500), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DayPrecipitation precip;
    fileGroups(precip, c.groups);
    EXPECT_SAME_FLOAT(c.amount, precip.twentyFourHourAmount);
    EXPECT_EQ(c.hourC, precip.precipHourC);
    // The raw depth follows the last group even when its amount is refused: 500 and then 9999
    // leaves 500/254 inch at hour 6 beside a raw depth of 9999. The two fields can therefore come
    // from different groups.
    EXPECT_EQ(c.groups.back().depth, precip.twentyFourHourDepthRaw);
  }
}

// Slots are summed and converted back to millimetres: depths 10, 20 and 30 give 6.0 with flag C,
// and twelve-hour depths 40 and 21 give 6.1 with F. A twenty-four-hour amount is used instead of
// the six-hour one beside it. Placement itself accepts twenty-four-hour depths up to 5000, so the
// refusal of 1000 comes from another step of the run and leaves the same text as a day without
// groups.
TEST(PrecipitationGroups, ReachTheDailyLineInTheOrderTheyStand) {
  using testing::precipitationGroup;
  struct Case { const char* what; std::vector<testing::HourGroups> records; const char* prcp; };
  const Case cases[] = {
      {"six-hour groups of three records", {{6, precipitationGroup(1, "06", 10)},
        {12, precipitationGroup(1, "06", 20)}, {18, precipitationGroup(1, "06", 30)}}, "  6.0 C"},
      {"a twenty-four-hour group after a six-hour one in the same record",
       {{12, precipitationGroup(1, "06", 30) + precipitationGroup(2, "24", 100)}}, " 10.0 G"},
      {"two twelve-hour groups", {{11, precipitationGroup(3, "12", 40)},
        {23, precipitationGroup(4, "12", 21)}}, "  6.1 F"},
      {"a trace of depth 0 filling two slots", {{8, precipitationGroup(1, "06", 0, 2)}}, "  0.0 B"},
      {"a twenty-four-hour depth of 1000 is refused", {{12, precipitationGroup(1, "24", 1000)}},
       "  0.0 I"},
      {"no group at all", {}, "  0.0 I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = testing::runInMemory(testing::stationDay(15, c.records));
    // Columns 123 to 129 hold the amount in five characters, a blank and the flag.
    EXPECT_EQ(c.prcp, testing::columns(out, 0, 123, 129));
  }
}

}  // namespace
}  // namespace tervale
