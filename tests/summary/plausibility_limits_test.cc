/*
 * Feeds edge values to the plausibility rules for mean temperature, dew point and snow depth, and
 * checks which of them survive. Most tests walk a table of cases: each case gets its own DayState,
 * has its day fields written directly, passes through one or two of the checking functions, and
 * must end with either the untouched value or a missing marker. Latitudes in the tables are
 * hundredths of a degree, south negative, and temperatures are Fahrenheit. The later tests go
 * through summarizeDay or the whole record loop instead, because they depend on the order of the
 * checks, on what one day hands to the next, or on how a field is decoded.
 */
#include "summary/plausibility_limits.h"

#include <iterator>
#include <string>
#include <vector>

#include "output/daily_line.h"
#include "summary/summarize_day.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::freshDay;

// Pins which side of each boundary a latitude belongs to. The rows of upper limits begin strictly
// beyond their latitude: 2000 keeps a mean of 100, while 2001 already loses 95.1. The bands of
// lower limits overlap at 20S: a mean of 10 in January passes the equatorial 0 but fails the
// southern band's 20, whereas at -1999 it stays. Changing a strict comparison to an inclusive one,
// or the reverse, should make one of these neighbouring cases fail.
TEST(MeanTemperatureLimits, EdgesOfLatitudeRowsAndBands) {
  struct Case { const char* what; int32_t latitude; int32_t month; float mean; bool kept; };
  const Case cases[] = {
      {"40N January: equal to the 30N row stays", 4000, 1, 90.0f, true},
      {"40N January: just above it goes", 4000, 1, 90.1f, false},
      {"40N July: 110 stays", 4000, 7, 110.0f, true},
      {"40N July: below the band's 0 goes", 4000, 7, -0.1f, false},
      {"40N July: the band's 0 stays", 4000, 7, 0.0f, true},
      {"65N December: the 60N row's 70 stays", 6500, 12, 70.0f, true},
      {"65N December: above it goes", 6500, 12, 70.1f, false},
      {"65N December: the band's -90 stays", 6500, 12, -90.0f, true},
      {"65N December: below it goes", 6500, 12, -90.1f, false},
      {"20N itself has no upper row", 2000, 1, 100.0f, true},
      {"20N itself is in the equatorial band", 2000, 1, -0.1f, false},
      {"just north of 20N the 95 row holds", 2001, 1, 95.1f, false},
      {"just north of 20N the -10 band holds", 2001, 1, -5.0f, true},
      {"30N itself is in the 20-30N band", 3000, 1, -10.1f, false},
      {"30N itself is not under the 30N row", 3000, 1, 92.0f, true},
      {"just north of 30N the 90 row holds", 3001, 1, 92.0f, false},
      {"20S in June: both bands, equatorial 0 decides", -2000, 6, -5.0f, false},
      {"20S in January: the band below, 20, applies too", -2000, 1, 10.0f, false},
      {"just north of 20S only the equatorial band", -1999, 1, 10.0f, true},
      {"just south of 20S the 95 row holds in July", -2001, 7, 95.1f, false},
      {"65S July: the 60S row's 70 decides", -6500, 7, 70.1f, false},
      {"70S July: the polar band allows -100", -7000, 7, -100.0f, true},
      {"just north of 70S -100 goes in July", -6999, 7, -100.0f, false},
      {"90S January: the polar band's -100", -9000, 1, -100.1f, false},
      {"south of 90S no band applies", -9001, 1, -110.0f, true},
      {"90N January: the band's -90", 9000, 1, -90.1f, false},
      {"95N May: no band, -100 stays", 9500, 5, -100.0f, true},
      {"95N May: the absolute -120 stays", 9500, 5, -120.0f, true},
      {"95N May: below the absolute limit goes", 9500, 5, -120.1f, false},
      {"95N May: the 60N row still holds", 9500, 5, 80.1f, false},
      {"equator: the absolute 110 stays", 0, 7, 110.0f, true},
      {"equator: above the absolute limit goes", 0, 7, 110.1f, false},
      {"month 13 skips the month rows", 2500, 13, 100.0f, true},
      {"month 13 skips the 20-30N band", 2500, 13, -50.0f, true},
      {"month 0 keeps the equatorial band", 0, 0, -0.1f, false},
      {"month 13 at 20S: only the equatorial band", -2000, 13, 10.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->dayLatitude = c.latitude;
    day->dayMonth = c.month;
    day->meanTemp = c.mean;
    applyMeanTemperatureLimits(*day);
    // The comparison is bit for bit, so a kept mean must come through without any rounding or
    // conversion, and a refused one must be exactly the marker.
    EXPECT_SAME_FLOAT(c.kept ? c.mean : kMissingTemp, day->meanTemp);
  }
}

// A refused mean is kept beside the day with the limit it broke: the tightest of those
// that hold, so that a user sees what the mean would have had to be.
TEST(MeanTemperatureLimits, ARefusedMeanIsKeptWithTheLimitItLiesBeyond) {
  // Here every listed mean is refused, and limit is the bound it should be reported against. When
  // several bounds are broken, the tightest one wins: 120 at 40N in January exceeds both the
  // absolute 110 and the row's 90, so 90 is expected; -130 in July lies below both -120 and the
  // band's 0, so 0 is expected.
  struct Case { const char* what; int32_t latitude; int32_t month; float mean; float limit; };
  const Case cases[] = {
      {"40N January: the 30N row", 4000, 1, 90.1f, 90.0f},
      {"40N January, above the absolute limit too: the row is tighter", 4000, 1, 120.0f, 90.0f},
      {"40N July: the band", 4000, 7, -0.1f, 0.0f},
      {"40N July, below the absolute limit too: the band is tighter", 4000, 7, -130.0f, 0.0f},
      {"65N December: the 60N row, not the 20N or 30N ones", 6500, 12, 70.1f, 70.0f},
      {"65N December: the band", 6500, 12, -90.1f, -90.0f},
      {"20S in January: the band south of it", -2000, 1, 10.0f, 20.0f},
      {"the equator: the absolute upper limit", 0, 7, 110.1f, 110.0f},
      {"95N May: no band, the absolute lower limit", 9500, 5, -120.1f, -120.0f},
      {"95N May: the 60N row", 9500, 5, 80.1f, 80.0f},
      {"an absent latitude: the absolute limit alone", kAbsentLatitude, 1, 110.5f, 110.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->dayLatitude = c.latitude;
    day->dayMonth = c.month;
    day->meanTemp = c.mean;
    applyMeanTemperatureLimits(*day);
    EXPECT_SAME_FLOAT(kMissingTemp, day->meanTemp);
    EXPECT_SAME_FLOAT(c.mean, day->refusedMeanTemp);
    // The limit is looked up with the original mean from the case, because day->meanTemp already
    // holds the missing marker by now.
    EXPECT_SAME_FLOAT(c.limit, brokenMeanTemperatureLimit(c.mean, c.latitude, c.month));
  }
  // The counterpart to the table: a mean that passes must leave refusedMeanTemp at the missing
  // marker, so that field also tells whether anything was refused.
  auto kept = freshDay();
  kept->dayLatitude = kAbsentLatitude;
  kept->meanTemp = 100.0f;  // beyond the 30N row, but the latitude is absent
  applyMeanTemperatureLimits(*kept);
  EXPECT_SAME_FLOAT(100.0f, kept->meanTemp);
  EXPECT_SAME_FLOAT(kMissingTemp, kept->refusedMeanTemp);
}

// A dew point has to pass its own rows, bands and absolute limits and must also not exceed the
// day's mean temperature. The cases aimed at the first group use a mean well above the dew point,
// so that the comparison with the mean cannot be what rejects it. Equality with the mean is
// allowed: 50.0 stays and 50.1 goes.
TEST(DewPointLimits, EdgesOfLatitudeRowsBandsAndTheMeanTemperature) {
  struct Case { const char* what; int32_t latitude; int32_t month; float mean; float dewPoint; bool kept; };
  const Case cases[] = {
      {"65N December: the 60N row's 65 stays", 6500, 12, 80.0f, 65.0f, true},
      {"65N December: above it goes", 6500, 12, 80.0f, 65.1f, false},
      {"65N December: the band's -130 stays", 6500, 12, 0.0f, -130.0f, true},
      {"65N December: below it goes", 6500, 12, 0.0f, -130.1f, false},
      {"20S in June: both bands, equatorial -40 decides", -2000, 6, 0.0f, -45.0f, false},
      {"70S July: the polar band allows -150", -7000, 7, 0.0f, -150.0f, true},
      {"95N May: below the absolute -150 goes", 9500, 5, 0.0f, -150.1f, false},
      {"equator: the absolute 90 stays", 0, 7, 100.0f, 90.0f, true},
      {"equator: above the absolute limit goes", 0, 7, 100.0f, 90.1f, false},
      {"month 13 keeps the equatorial band", 0, 13, 0.0f, -40.1f, false},
      {"equal to the mean temperature stays", 4000, 7, 50.0f, 50.0f, true},
      {"above the mean temperature goes, within every limit", 4000, 7, 50.0f, 50.1f, false},
      {"a missing mean temperature is never exceeded", 4000, 7, kMissingTemp, 60.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->dayLatitude = c.latitude;
    day->dayMonth = c.month;
    // The mean is written straight into the day and its own limits are not applied. The 80 used at
    // 65N in December would be refused there, being above 70, yet applyDewPointLimits has to see
    // it as given.
    day->meanTemp = c.mean;
    day->meanDewPoint = c.dewPoint;
    applyDewPointLimits(*day);
    EXPECT_SAME_FLOAT(c.kept ? c.dewPoint : kMissingTemp, day->meanDewPoint);
  }
}

TEST(PlausibilityLimits, AbsentLatitudeKeepsOnlyTheRulesThatNameNoLatitude) {
  struct Case { const char* what; float mean; float dewPoint; bool meanKept; bool dewPointKept; };
  const Case cases[] = {
      // In January the rows from 60N would allow a mean of 70 and a dew point of 65.
      {"warm January day stays", 100.0f, 80.0f, true, true},
      {"cold January day stays", -115.0f, -145.0f, true, true},
      {"absolute limits still hold", 110.1f, -150.1f, false, false},
      {"dew point above the mean still goes", 30.0f, 30.1f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->dayLatitude = kAbsentLatitude;
    day->dayMonth = 1;
    day->meanTemp = c.mean;
    day->meanDewPoint = c.dewPoint;
    // The mean is checked first because the dew point check reads whatever mean is left. In the
    // third case the mean of 110.1 is already replaced by the marker, so -150.1 must fall to the
    // absolute lower limit of -150 alone.
    applyMeanTemperatureLimits(*day);
    applyDewPointLimits(*day);
    EXPECT_SAME_FLOAT(c.meanKept ? c.mean : kMissingTemp, day->meanTemp);
    EXPECT_SAME_FLOAT(c.dewPointKept ? c.dewPoint : kMissingTemp, day->meanDewPoint);
  }
}

TEST(PlausibilityLimits, AbsentLatitudeFieldDoesNotReadAsTheFarNorth) {
  // 26.7 C in January: too warm for a station beyond 60N, not tested without a latitude.
  struct Case { const char* what; int latitudeThousandths; bool written; };
  // Read as a number, +99999 would be 99.999 degrees north, where the rows beyond 60N apply. 26.7
  // C is about 80 F, above the 70 allowed there in January, so the 65N run loses its mean and
  // writes no daily line at all, while the run with the absent latitude must write one.
  const Case cases[] = {{"latitude field +99999", 99999, true}, {"65N", 65000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string input;
    for (int hour = 0; hour < 4; ++hour) {
      testing::Record r;
      r.latitudeThousandths = c.latitudeThousandths;
      r.hour = hour;
      r.airTemp = 267;
      r.dewPoint = 250;
      input += testing::hourlyLine(r) + "\n";
    }
    const std::string lines = testing::runInMemory(input);
    if (!c.written) {
      EXPECT_EQ("", lines);
      continue;
    }
    // Asserted rather than expected, because columns() takes a substring starting at column 25 and
    // would throw on an empty result. The length also shows that just one line was written.
    ASSERT_EQ(145u, lines.size());
    EXPECT_EQ("    26.7  4    25.0  4", testing::columns(lines, 0, 25, 46));
  }
}

// The expected classes fit a sum that starts at -1 and gains one each for 28 degrees, 45 degrees,
// 1000 m, 2000 m and the cold season, with latitude taken without its sign. For example, 10N at
// 3000 m in December gives -1 + 2 + 1 = 2. The season runs October to April in the north and April
// to October in the south, so April and October count in both. An absent latitude gives class 0
// whatever the other fields say.
TEST(SnowDepthClass, LatitudeElevationAndSeason) {
  struct Case { const char* what; int32_t latitude; int32_t elevation; int32_t month; int32_t snowClass; };
  const Case cases[] = {
      {"10N, 3000 m, December", 1000, 3000, 12, 2},
      {"40N, 200 m, July", 4000, 200, 7, 0},
      {"60N, 100 m, July", 6000, 100, 7, 1},
      {"50S, 100 m, July is southern winter", -5000, 100, 7, 2},
      {"50N, 2500 m, January: the highest class", 5000, 2500, 1, 4},
      {"just below 28N", 2799, 0, 7, -1},
      {"28N", 2800, 0, 7, 0},
      {"28S", -2800, 0, 1, 0},
      {"just north of 28S", -2799, 0, 1, -1},
      {"just below 45N", 4499, 0, 7, 0},
      {"45N", 4500, 0, 7, 1},
      {"45S", -4500, 0, 1, 1},
      {"just north of 45S", -4499, 0, 1, 0},
      {"999 m", 0, 999, 7, -1},
      {"1000 m", 0, 1000, 7, 0},
      {"1999 m", 0, 1999, 7, 0},
      {"2000 m", 0, 2000, 7, 1},
      {"equator counts as north: April is in season", 0, 0, 4, 0},
      {"north: May is out of season", 0, 0, 5, -1},
      {"north: September is out of season", 0, 0, 9, -1},
      {"north: October is in season", 0, 0, 10, 0},
      {"south: March is out of season", -1, 0, 3, -1},
      {"south: April is in season", -1, 0, 4, 0},
      {"south: October is in season", -1, 0, 10, 0},
      {"south: November is out of season", -1, 0, 11, -1},
      {"month 13 is in no season", 5000, 0, 13, 1},
      {"absent latitude, however high and whatever the season", kAbsentLatitude, 2500, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->dayLatitude = c.latitude;
    day->dayElevation = c.elevation;
    day->dayMonth = c.month;
    EXPECT_EQ(c.snowClass, snowDepthClass(*day));
  }
}

// Snow depth after checkSnowDepth on a station's day with no previous depth.
struct SnowCase {
  const char* what;
  int32_t latitude, elevation, month;
  float mean, depth;
  // When false, the depth must have become kMissingSpeed, the marker that snow depth shares with
  // the speeds.
  bool kept;
};

void expectSnowDepths(const SnowCase* first, const SnowCase* last) {
  for (const SnowCase* c = first; c != last; ++c) {
    SCOPED_TRACE(c->what);
    auto day = freshDay();
    day->dayLatitude = c->latitude;
    day->dayElevation = c->elevation;
    day->dayMonth = c->month;
    day->meanTemp = c->mean;
    day->snowDepth = c->depth;
    checkSnowDepth(*day);
    EXPECT_SAME_FLOAT(c->kept ? c->depth : kMissingSpeed, day->snowDepth);
  }
}

// The mean of 30 stays below 50, where the warm-day caps begin, so only the class limit and the
// sign of the depth decide. A reported depth of zero is dropped just like a negative one.
TEST(SnowDepthLimits, ClassLimitsZeroAndNegativeDepths) {
  const SnowCase cases[] = {
      {"class 2: 100 stays", 1000, 3000, 12, 30.0f, 100.0f, true},
      {"class 2: its limit 120 stays", 1000, 3000, 12, 30.0f, 120.0f, true},
      {"class 2: 121 goes", 1000, 3000, 12, 30.0f, 121.0f, false},
      {"class 0: any positive depth goes", 4000, 200, 7, 30.0f, 0.1f, false},
      {"class -1: any positive depth goes", 1000, 0, 7, 30.0f, 0.1f, false},
      {"class 1: its limit 50 stays", 6000, 100, 7, 30.0f, 50.0f, true},
      {"class 1: above it goes", 6000, 100, 7, 30.0f, 50.1f, false},
      {"class 3: its limit 270 stays", 5000, 1000, 1, 30.0f, 270.0f, true},
      {"class 3: above it goes", 5000, 1000, 1, 30.0f, 270.1f, false},
      {"class 4: its limit 390 stays", 5000, 2500, 1, 30.0f, 390.0f, true},
      {"class 4: above it goes", 5000, 2500, 1, 30.0f, 390.1f, false},
      {"a depth of 0 goes", 5000, 2500, 1, 30.0f, 0.0f, false},
      {"a depth of -0 goes", 5000, 2500, 1, 30.0f, -0.0f, false},
      {"a negative depth goes", 5000, 2500, 1, 30.0f, -0.1f, false},
      {"absent latitude: any positive depth goes", kAbsentLatitude, 2500, 1, 30.0f, 1.0f, false},
  };
  expectSnowDepths(std::begin(cases), std::end(cases));
}

// The warm-day caps work on top of the class limit, and the lower bound wins. The northern summer
// cases isolate a further rule: 25 at a mean of 52 is within class 1's 50 and the warm-day 110, so
// only the June to September rule for low northern stations can reject it. A missing mean rejects
// the depth, whereas in the dew point check it lets the value pass.
TEST(SnowDepthLimits, WarmDaysAndNorthernSummer) {
  const SnowCase cases[] = {
      // Class 2 (limit 120) at 10N, 3000 m, in December.
      {"just below 50: 120 stays", 1000, 3000, 12, 49.9f, 120.0f, true},
      {"from 50: 110 stays", 1000, 3000, 12, 50.0f, 110.0f, true},
      {"from 50: above 110 goes", 1000, 3000, 12, 50.0f, 110.1f, false},
      {"from 60: 50 stays", 1000, 3000, 12, 60.0f, 50.0f, true},
      {"from 60: above 50 goes", 1000, 3000, 12, 60.0f, 50.1f, false},
      {"from 70: 10 stays", 1000, 3000, 12, 70.0f, 10.0f, true},
      {"from 70: above 10 goes", 1000, 3000, 12, 70.0f, 10.1f, false},
      {"just below 80: 10 stays", 1000, 3000, 12, 79.9f, 10.0f, true},
      {"from 80: any depth goes", 1000, 3000, 12, 80.0f, 0.1f, false},
      {"a missing mean temperature rejects any depth", 1000, 3000, 12, kMissingTemp, 0.1f, false},
      // Class 1 (limit 50) at 60N, 100 m, in July.
      {"northern summer at 52: 25 goes", 6000, 100, 7, 52.0f, 25.0f, false},
      {"northern summer at 52: 15 stays", 6000, 100, 7, 52.0f, 15.0f, true},
      {"northern summer just below 50: 25 stays", 6000, 100, 7, 49.9f, 25.0f, true},
      {"northern summer from 60: 10 stays", 6000, 100, 7, 60.0f, 10.0f, true},
      {"northern summer from 60: above 10 goes", 6000, 100, 7, 60.0f, 10.1f, false},
      {"northern summer ends with September", 6000, 100, 10, 52.0f, 25.0f, true},
      {"northern summer starts with June", 6000, 100, 6, 52.0f, 25.0f, false},
      {"a station from 1000 m is exempt", 6000, 1000, 7, 52.0f, 25.0f, true},
      {"the southern July is exempt", -5000, 100, 7, 52.0f, 25.0f, true},
  };
  expectSnowDepths(std::begin(cases), std::end(cases));
}

// Runs station-days through summarizeDay and the day reset, each closed by the first
// record of the next day in the list, the last by the stop record. Every day lies at
// 50N, 2500 m, in January (class 4, limit 390) with a mean of 20 F, so only the change
// from the previous day can reject a depth.
class SnowDepthChange : public ::testing::Test {
 protected:
  struct Day { int32_t station; float depth; bool kept; };

  void expectDays(const std::vector<Day>& days) {
    auto day = freshDay();
    // The first day also takes its station and position from a record, through resetDay, so the
    // list of days must not be empty.
    placeClosingRecord(*day, days.front().station);
    resetDay(*day);
    for (std::size_t i = 0; i < days.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "day " << i + 1);
      day->tempSum = 80.0f;
      day->tempCount = 4;
      day->snowDepth = days[i].depth;
      // The next day's record has to be in place before summarizeDay runs, since a day is closed
      // by the record that follows it. A check that took the station from this record instead of
      // from the day would go wrong whenever the station changes.
      placeClosingRecord(*day, i + 1 < days.size() ? days[i + 1].station : 999999);
      summarizeDay(*day);
      // The depth is checked before resetDay turns to the next day.
      EXPECT_SAME_FLOAT(days[i].kept ? days[i].depth : kMissingSpeed, day->snowDepth);
      resetDay(*day);
    }
  }

 private:
  static void placeClosingRecord(DayState& day, int32_t station) {
    day.record.stationNumber = station;
    day.record.latitude = 5000;
    day.record.elevation = 2500;
    day.record.obsMonth = 1;
  }
};

TEST_F(SnowDepthChange, ComparesADayOnlyWithItsOwnStationsPreviousDay) {
  struct Case { const char* what; std::vector<Day> days; };
  // A rise may reach 60 and a fall 20. In the rejected-depth case, 150 would fail against 10 as
  // well as against the refused 71, so it stays only if neither is remembered. All depths lie
  // below the class limit of 390.
  const Case cases[] = {
      {"a rise of 25 stays", {{1, 10.0f, true}, {1, 35.0f, true}}},
      {"a rise of 60 stays", {{1, 10.0f, true}, {1, 70.0f, true}}},
      {"a rise of 61 goes", {{1, 10.0f, true}, {1, 71.0f, false}}},
      {"a fall of 20 stays", {{1, 40.0f, true}, {1, 20.0f, true}}},
      {"a fall of 21 goes", {{1, 40.0f, true}, {1, 19.0f, false}}},
      {"the first day of the run has no previous depth", {{1, 100.0f, true}}},
      {"a rejected depth leaves the next day unchecked",
       {{1, 10.0f, true}, {1, 71.0f, false}, {1, 150.0f, true}}},
      {"a day without depth leaves the next day unchecked",
       {{1, 10.0f, true}, {1, kMissingSpeed, false}, {1, 100.0f, true}}},
      {"a station's first day is not compared with the station before",
       {{1, 10.0f, true}, {2, 100.0f, true}, {2, 170.0f, false}}},
      {"a station's last day is compared with its previous day",
       {{1, 10.0f, true}, {1, 80.0f, false}, {2, 80.0f, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectDays(c.days);
  }
}

TEST(SummarizeDay, SnowAndDewPointSeeTheMeanTemperatureAsItsLimitsLeftIt) {
  // 40N in January: a mean of -85 F lies below the band's -80 and is rejected.
  auto day = freshDay();
  day->dayLatitude = 4000;
  day->dayMonth = 1;
  day->tempSum = -340.0f;
  day->tempCount = 4;
  day->dewPointSum = -336.0f;  // -84 F: above the rejected mean, within its own limits
  day->dewPointCount = 4;
  day->snowDepth = 5.0f;       // within its class, but no mean temperature vouches for it
  // The mean's limits must run before the other two checks. If the dew point were still compared
  // with -85, its -84 would be refused, and it survives only because the mean is already missing.
  // The snow depth goes the other way and is lost along with the mean.
  summarizeDay(*day);
  EXPECT_SAME_FLOAT(kMissingTemp, day->meanTemp);
  EXPECT_EQ(0, day->tempCount);
  EXPECT_SAME_FLOAT(-84.0f, day->meanDewPoint);
  EXPECT_SAME_FLOAT(kMissingSpeed, day->snowDepth);
  // The refused depth must not be carried forward, which leaves the following day without a
  // comparison.
  EXPECT_SAME_FLOAT(kMissingSpeed, day->previousSnowDepth);
}

}  // namespace
}  // namespace tervale
