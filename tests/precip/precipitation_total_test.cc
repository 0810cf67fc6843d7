/*
 * Checks how a day's precipitation total is formed from its slots, limited, and handed on to judge
 * the next day's amount. The first tests fill the fields of a fresh day and call one step each:
 * formPrecipitationTotal, applyPrecipitationLimits or carryPrecipitationOver. These steps work on
 * the same DayPrecipitation: the total and its code pass from one to the next, and the
 * previous-day fields are read when the total is formed, emptied by the limits and filled again by
 * the carry-over, so the order matters. The last tests send hourly lines through the whole run and
 * read the printed columns.
 */
#include "precip/precipitation_total.h"

#include <string>
#include <vector>

#include "precip/precipitation_fixture.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::depthInches;
using testing::kEmpty;
using testing::kTrace;

// The longest period with an amount wins, and shorter ones are dropped, not added. The code names
// the source: 1 to 4 is the number of six-hour slots summed, 5 or 6 stands for one or two
// twelve-hour slots, 7 for the twenty-four-hour amount. So four six-hour slots beside a single
// twelve-hour 0.3 give 0.3 with code 5. A daily amount of 0 counts as an amount and still replaces
// the rest.
TEST(PrecipitationTotal, FormedFromTheSlotsOfOnePeriod) {
  struct Case {
    const char* what;
    float six[4];
    float twelve[2];
    float daily;
    float total;
    int code;
    bool traceDay;
  };
  const float E = kEmpty;
  // Amounts are n/254 inch, which binary floats cannot hold exactly, so the way of summing shows
  // in the last bit: 1 + 8 + 1 tenths of a millimetre make about 0.03937 inch, and the two
  // hexadecimal values named below are neighbouring floats.
  const float d1 = depthInches(1), d8 = depthInches(8), d25 = depthInches(25);
  const Case cases[] = {
      {"no slot filled", {E, E, E, E}, {E, E}, E, E, 0, false},
      {"one six-hour slot", {E, d25, E, E}, {E, E}, E, d25, 1, false},
      {"two six-hour slots", {0.10f, E, 0.25f, E}, {E, E}, E, 0.35f, 2, false},
      // Summed one by one in single precision the three would give 0x1.428508p-5.
      {"three six-hour slots, their exact sum rounded once", {d1, d8, d1, E}, {E, E}, E,
       0x1.42850ap-5f, 3, false},
      {"a twelve-hour slot replaces four six-hour ones", {d1, d1, d1, d1}, {E, 0.3f}, E, 0.3f, 5,
       false},
      {"two twelve-hour slots", {E, E, E, E}, {0.25f, 0.5f}, E, 0.75f, 6, false},
      {"a twenty-four-hour amount replaces the others", {d25, E, E, E}, {0.25f, E}, 0.5f, 0.5f, 7,
       false},
      {"a twenty-four-hour amount of 0", {d25, E, E, E}, {E, E}, 0.0f, 0.0f, 7, false},
      {"one trace slot becomes 0 and keeps its code", {kTrace, E, E, E}, {E, E}, E, 0.0f, 1, true},
      {"four trace slots", {kTrace, kTrace, kTrace, kTrace}, {E, E}, E, 0.0f, 4, true},
      {"a trace beside a measured 0", {0.0f, kTrace, E, E}, {E, E}, E, 0.0f, 2, true},
      {"a measured 0 is no trace", {0.0f, E, E, E}, {E, E}, E, 0.0f, 1, false},
      {"the smallest measured amount is no trace", {d1, E, E, E}, {E, E}, E, d1, 1, false},
      {"a twenty-four-hour trace", {E, E, E, E}, {E, E}, kTrace, 0.0f, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = testing::freshDay();
    DayPrecipitation& p = day->precip;
    p.precipSixHour1 = c.six[0];
    p.precipSixHour2 = c.six[1];
    p.precipSixHour3 = c.six[2];
    p.precipSixHour4 = c.six[3];
    p.precipTwelveHour1 = c.twelve[0];
    p.precipTwelveHour2 = c.twelve[1];
    p.twentyFourHourAmount = c.daily;
    // The hour is set in every case, also where no daily amount is given, so a set hour alone must
    // not select code 7.
    p.precipHourC = 12;
    // Starts as the opposite of the expected flag, so that a call that leaves it untouched fails.
    p.traceDay = !c.traceDay;
    formPrecipitationTotal(*day);
    EXPECT_SAME_FLOAT(c.total, p.precipTotal);
    EXPECT_EQ(c.code, p.precipFlagCode);
    EXPECT_EQ(c.traceDay, p.traceDay);
  }
}

// A daily amount that looks like a repeat of yesterday's rain is refused, and the total falls back
// to the shorter slots, or to none with code 0. An equal daily total is refused at 2.5 inches, and
// at 1.0 inch when reported at hour 6 after hour 12, but 1.99 at the same hour stands. Against
// yesterday's shorter-period total, the hour gap and the ratio of the amounts decide. With a
// positive daily total yesterday and no daily amount today, the total is 0 with code 7, whatever
// the six-hour slot holds.
TEST(PrecipitationTotal, TwentyFourHourAmountAgainstThePreviousDay) {
  struct Case {
    const char* what;
    // A holds yesterday's total from six- or twelve-hour slots, B the one from a twenty-four-hour
    // amount. The hours follow the source instead: A six-hour, B twelve-hour, C twenty-four-hour,
    // with 99 for none. A total in previousA can therefore go with an hour in previousHourB.
    float previousA, previousB;
    int previousHourA, previousHourB, previousHourC;
    float daily;
    int hourC;
    float total;
    int code;
    // Yesterday's six- or twelve-hour report hour minus today's daily hour: 18 - 12 = 6. It stays
    // 99 when there is no such total to compare with.
    int gap;
    // Today's daily amount over yesterday's shorter-period total. It stays missing when that total
    // is absent or 0, which avoids a division by zero, and when the 2.0-inch rule has already
    // refused the amount.
    float ratio;
    // Cases that leave out this last value get 10/254, about 0.039 inch, so a refused daily amount
    // has something to fall back to and shows as code 1.
    float sixHour = depthInches(10);  // the day's one six-hour slot
  };
  const float E = kEmpty;
  // Must equal the default of `sixHour`, since it is the total expected wherever that slot is what
  // remains.
  const float six = depthInches(10);
  // With 0.25 yesterday at hour 18 and a daily report at hour 12, the gap is 6: 0.3 gives ratio
  // 1.2 and is refused, 0.6 gives 2.4 and stands. 0.5 / 0.25 is exactly 2.0 in binary, so that
  // case fixes the bound as inclusive. With a gap of 3 even ratio 1.2 stands.
  const Case cases[] = {
      {"the same 2.5 as yesterday's daily total is refused", E, 2.5f, 99, 99, 12, 2.5f, 12, six, 1,
       99, E},
      {"refused with nothing else: no total", E, 2.5f, 99, 99, 12, 2.5f, 12, E, 0, 99, E, E},
      {"the same 1.99, reported no earlier, stands", E, 1.99f, 99, 99, 12, 1.99f, 12, 1.99f, 7, 99, E},
      {"the same amount reported earlier than yesterday's is refused", E, 1.0f, 99, 99, 12, 1.0f, 6,
       six, 1, 99, E},
      {"2.5 after a six-hour total of 2.0 is refused before any ratio", 2.0f, E, 12, 99, 99, 2.5f,
       12, six, 1, 0, E},
      {"2.5 after a six-hour total of 1.99 stands", 1.99f, E, 12, 99, 99, 2.5f, 12, 2.5f, 7, 0,
       2.5f / 1.99f},
      {"ratio 1.2 reported six hours earlier is refused", 0.25f, E, 18, 99, 99, 0.3f, 12, six, 1, 6,
       0.3f / 0.25f},
      {"ratio 2.4 stands", 0.25f, E, 18, 99, 99, 0.6f, 12, 0.6f, 7, 6, 0.6f / 0.25f},
      {"ratio 2.0 is still refused", 0.25f, E, 18, 99, 99, 0.5f, 12, six, 1, 6, 2.0f},
      {"a gap of three hours stands", 0.25f, E, 15, 99, 99, 0.3f, 12, 0.3f, 7, 3, 0.3f / 0.25f},
      {"the gap from yesterday's twelve-hour report", 0.25f, E, 99, 18, 99, 0.3f, 12, six, 1, 6,
       0.3f / 0.25f},
      {"yesterday's total of 0 gives no ratio", 0.0f, E, 18, 99, 99, 0.3f, 12, 0.3f, 7, 6, E},
      {"a positive daily total yesterday and no daily amount today: 0", E, 0.5f, 99, 99, 12, E, 99,
       0.0f, 7, 99, E},
      {"a daily total of 0 yesterday leaves today's total", E, 0.0f, 99, 99, 12, E, 99, six, 1, 99, E},
      {"no daily total yesterday leaves today's total", E, E, 99, 99, 99, E, 99, six, 1, 99, E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = testing::freshDay();
    DayPrecipitation& p = day->precip;
    p.previousDayPrecipA = c.previousA;
    p.previousDayPrecipB = c.previousB;
    p.previousPrecipHourA = c.previousHourA;
    p.previousPrecipHourB = c.previousHourB;
    p.previousPrecipHourC = c.previousHourC;
    p.twentyFourHourAmount = c.daily;
    p.precipHourC = c.hourC;
    p.precipSixHour2 = c.sixHour;
    formPrecipitationTotal(*day);
    EXPECT_SAME_FLOAT(c.total, p.precipTotal);
    EXPECT_EQ(c.code, p.precipFlagCode);
    EXPECT_EQ(c.gap, p.precipHourGap);
    EXPECT_SAME_FLOAT(c.ratio, p.precipRatio);
  }
}

// Limits depend on latitude, weather, dew point and station, and a total that reaches its limit is
// removed. The code stays behind on a day with rain, snow or hail: 8.0 at latitude 60.00 becomes
// missing but keeps code 1, so a code does not prove that there is a total. A measured 0 on such a
// day is renamed instead, codes 1 to 3 to 8 and code 5 to 9, unless it was made of traces.
TEST(PrecipitationLimits, RefuseImplausibleTotalsAndNameZeroTotals) {
  struct Case {
    const char* what;
    float total;
    int code;
    float expectTotal;
    int expectCode;
    // In hundredths of a degree, north positive. The zones go by distance from the equator: 8.0
    // inches goes from 60.00 on, 14.0 from 30.00 on and 20.0 nearer the equator, the bounds
    // included.
    int latitude = 0;
    // These defaults keep the no-rain and no-thunder limits out of cases that don't ask for them.
    // Thunder is left at 1 on the dry days too: a day is dry when rain, snow and hail are all 0,
    // whatever thunder says.
    int rain = 1, snow = 0, hail = 0, thunder = 1;
    // A missing dew point sets off none of the dew-point limits, even without thunder, so a case
    // has to give one to meet them.
    float dewPoint = kMissingTemp;
    float seaLevelPressure = 1013.0f;
    int weatherSeen = 0;
    bool traceDay = false;
    int dayStation = 401000;
    int closingPracticeGroup = 0;
  };
  const float E = kEmpty;
  // Removal comes before the filling of dry days. A total of 15.0 at latitude 45.00 reaches the
  // zone limit of 14.0 and goes; as the day has no rain, snow or hail, the missing total then
  // becomes 0 with code 10, just as if nothing had been reported. A measured 0 on a dry day keeps
  // its own code.
  const Case cases[] = {
      {.what = "zone 1 from latitude 60.00: 8.0 goes", .total = 8.0f, .code = 1, .expectTotal = E,
       .expectCode = 1, .latitude = 6000},
      {.what = "zone 1: 7.99 stays", .total = 7.99f, .code = 1, .expectTotal = 7.99f,
       .expectCode = 1, .latitude = 6000},
      {.what = "zone 1 south: 8.0 goes", .total = 8.0f, .code = 1, .expectTotal = E, .expectCode = 1,
       .latitude = -6000},
      {.what = "zone 2 below 60.00: 8.0 stays", .total = 8.0f, .code = 1, .expectTotal = 8.0f,
       .expectCode = 1, .latitude = 5999},
      {.what = "zone 2 from 30.00: 14.0 goes", .total = 14.0f, .code = 1, .expectTotal = E,
       .expectCode = 1, .latitude = 3000},
      {.what = "zone 3 south above -30.00: 14.0 stays", .total = 14.0f, .code = 1,
       .expectTotal = 14.0f, .expectCode = 1, .latitude = -2999},
      {.what = "zone 3: 20.0 goes", .total = 20.0f, .code = 1, .expectTotal = E, .expectCode = 1,
       .latitude = 2999},
      {.what = "zone 2 limit on a dry day gives 0, code 10", .total = 15.0f, .code = 7,
       .expectTotal = 0.0f, .expectCode = 10, .latitude = 4500, .rain = 0},
      {.what = "wet day, 0 from two six-hour slots: code 8", .total = 0.0f, .code = 2,
       .expectTotal = 0.0f, .expectCode = 8},
      {.what = "snow, 0 from three six-hour slots: code 8", .total = 0.0f, .code = 3,
       .expectTotal = 0.0f, .expectCode = 8, .rain = 0, .snow = 1},
      {.what = "hail, 0 from one six-hour slot: code 8", .total = 0.0f, .code = 1,
       .expectTotal = 0.0f, .expectCode = 8, .rain = 0, .hail = 1},
      {.what = "wet day, 0 from four six-hour slots keeps code 4", .total = 0.0f, .code = 4,
       .expectTotal = 0.0f, .expectCode = 4},
      {.what = "wet day, 0 made of traces keeps its code", .total = 0.0f, .code = 2,
       .expectTotal = 0.0f, .expectCode = 2, .traceDay = true},
      {.what = "wet day, 0 from one twelve-hour slot: code 9", .total = 0.0f, .code = 5,
       .expectTotal = 0.0f, .expectCode = 9},
      {.what = "wet day, 0 from two twelve-hour slots keeps code 6", .total = 0.0f, .code = 6,
       .expectTotal = 0.0f, .expectCode = 6},
      {.what = "wet day, a positive total keeps its code", .total = 0.01f, .code = 2,
       .expectTotal = 0.01f, .expectCode = 2},
      {.what = "dry day, 0 keeps its code", .total = 0.0f, .code = 2, .expectTotal = 0.0f,
       .expectCode = 2, .rain = 0},
      {.what = "no rain: 8.0 goes", .total = 8.0f, .code = 1, .expectTotal = E, .expectCode = 1,
       .rain = 0, .snow = 1},
      {.what = "no rain: 7.99 stays", .total = 7.99f, .code = 1, .expectTotal = 7.99f,
       .expectCode = 1, .rain = 0, .snow = 1},
      {.what = "no thunder, dew point 49.9: 6.0 goes", .total = 6.0f, .code = 1, .expectTotal = E,
       .expectCode = 1, .thunder = 0, .dewPoint = 49.9f},
      {.what = "no thunder, dew point 50.0: 6.0 stays", .total = 6.0f, .code = 1,
       .expectTotal = 6.0f, .expectCode = 1, .thunder = 0, .dewPoint = 50.0f},
      {.what = "no thunder, dew point missing: 6.0 stays", .total = 6.0f, .code = 1,
       .expectTotal = 6.0f, .expectCode = 1, .thunder = 0},
      {.what = "dew point 20.0: 4.0 goes", .total = 4.0f, .code = 1, .expectTotal = E,
       .expectCode = 1, .dewPoint = 20.0f},
      {.what = "dew point 20.1: 4.0 stays", .total = 4.0f, .code = 1, .expectTotal = 4.0f,
       .expectCode = 1, .dewPoint = 20.1f},
      {.what = "dew point -20.0: 1.0 goes", .total = 1.0f, .code = 1, .expectTotal = E,
       .expectCode = 1, .dewPoint = -20.0f},
      {.what = "dew point -19.9: 1.0 stays", .total = 1.0f, .code = 1, .expectTotal = 1.0f,
       .expectCode = 1, .dewPoint = -19.9f},
      {.what = "group-1 station, six-hour total, no weather, no sea-level pressure: goes, "
               "though the closing record is of group 0",
       .total = 0.5f, .code = 4, .expectTotal = E, .expectCode = 4,
       .seaLevelPressure = kMissingTemp, .dayStation = 725300},
      {.what = "group-1 station with present weather seen: stays", .total = 0.5f, .code = 1,
       .expectTotal = 0.5f, .expectCode = 1, .seaLevelPressure = kMissingTemp, .weatherSeen = 1,
       .dayStation = 725300},
      {.what = "group-1 station with sea-level pressure: stays", .total = 0.5f, .code = 1,
       .expectTotal = 0.5f, .expectCode = 1, .dayStation = 725300},
      {.what = "group-1 station, twelve-hour total: stays", .total = 0.5f, .code = 5,
       .expectTotal = 0.5f, .expectCode = 5, .seaLevelPressure = kMissingTemp,
       .dayStation = 725300},
      {.what = "other station closed by a group-1 record: stays", .total = 0.5f, .code = 1,
       .expectTotal = 0.5f, .expectCode = 1, .seaLevelPressure = kMissingTemp,
       .closingPracticeGroup = 1},
      {.what = "daily total of depth 1000: goes", .total = depthInches(1000), .code = 7,
       .expectTotal = E, .expectCode = 7},
      {.what = "daily total of depth 999: goes", .total = depthInches(999), .code = 7,
       .expectTotal = E, .expectCode = 7},
      {.what = "daily total of depth 1003: goes", .total = depthInches(1003), .code = 7,
       .expectTotal = E, .expectCode = 7},
      {.what = "daily total of depth 998 stays", .total = depthInches(998), .code = 7,
       .expectTotal = depthInches(998), .expectCode = 7},
      {.what = "daily total of depth 1004 stays", .total = depthInches(1004), .code = 7,
       .expectTotal = depthInches(1004), .expectCode = 7},
      {.what = "six-hour total of depth 1000 stays", .total = depthInches(1000), .code = 1,
       .expectTotal = depthInches(1000), .expectCode = 1},
      {.what = "group-5 station: 2.0 goes", .total = 2.0f, .code = 1, .expectTotal = E,
       .expectCode = 1, .dayStation = 890100},
      {.what = "group-5 station: 1.99 stays", .total = 1.99f, .code = 1, .expectTotal = 1.99f,
       .expectCode = 1, .dayStation = 890100},
      {.what = "group-5 station on a dry day: 2.5 becomes 0, code 10", .total = 2.5f, .code = 7,
       .expectTotal = 0.0f, .expectCode = 10, .rain = 0, .dayStation = 890100},
      {.what = "other station closed by a group-5 record: 2.5 stays", .total = 2.5f, .code = 1,
       .expectTotal = 2.5f, .expectCode = 1, .closingPracticeGroup = 5},
      {.what = "no total on a dry day: 0, code 10", .total = E, .code = 0, .expectTotal = 0.0f,
       .expectCode = 10, .rain = 0},
      {.what = "no total on a day of snow: none", .total = E, .code = 0, .expectTotal = E,
       .expectCode = 0, .rain = 0, .snow = 1},
      {.what = "no total on a day of hail: none", .total = E, .code = 0, .expectTotal = E,
       .expectCode = 0, .rain = 0, .hail = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = testing::freshDay();
    day->precip.precipTotal = c.total;
    day->precip.precipFlagCode = c.code;
    day->precip.traceDay = c.traceDay;
    // Yesterday's amounts are given values here so that the checks below can see them emptied.
    // This has to happen in every case, whether or not the total is kept.
    day->precip.previousDayPrecipA = 0.25f;
    day->precip.previousDayPrecipB = 2.5f;
    day->dayLatitude = c.latitude;
    day->rainIndicator = c.rain;
    day->snowIndicator = c.snow;
    day->hailIndicator = c.hail;
    day->thunderIndicator = c.thunder;
    day->meanDewPoint = c.dewPoint;
    day->meanSeaLevelPressure = c.seaLevelPressure;
    // The flag is read before it is cleared: at a group-1 station without sea-level pressure it
    // saves the six-hour total of 0.5. It must be down afterwards, or today's weather would count
    // for the next day.
    day->weatherSeenFlag = c.weatherSeen;
    day->dayStation = c.dayStation;
    // When a day is closed, the current record may already belong to another station, so the
    // practice group has to come from dayStation. Station 725300 loses its 0.5 though the closing
    // record is of group 0, and station 401000 keeps its 0.5 though the closing record is of group
    // 1.
    day->record.stationNumber = 402000;
    day->record.practiceGroup = c.closingPracticeGroup;
    applyPrecipitationLimits(*day);
    EXPECT_SAME_FLOAT(c.expectTotal, day->precip.precipTotal);
    EXPECT_EQ(c.expectCode, day->precip.precipFlagCode);
    EXPECT_FALSE(day->weatherSeenFlag);
    EXPECT_SAME_FLOAT(kEmpty, day->precip.previousDayPrecipA);
    EXPECT_SAME_FLOAT(kEmpty, day->precip.previousDayPrecipB);
  }
}

// The code decides where the total goes. Code 7 fills B with hour C. The other totals fill A, with
// hour A for six-hour codes such as 2 and 8, hour B for 5, 6 and 9, and no hour for the 0 of a dry
// day, code 10. When the next record is of another station, the amounts become missing and the
// hours 99, so one station's rain never judges another's.
TEST(PrecipitationCarryOver, CarriesTheTotalAndItsHoursToTheSameStationOnly) {
  struct Case {
    const char* what;
    int code;
    float total;
    bool sameStation;
    float previousA, previousB;
    int previousHourA, previousHourB, previousHourC;
  };
  const float E = kEmpty;
  const Case cases[] = {
      {"six-hour total", 2, 0.3f, true, 0.3f, E, 18, 99, 99},
      {"zero on a wet day from six-hour slots", 8, 0.0f, true, 0.0f, E, 18, 99, 99},
      {"one twelve-hour slot", 5, 0.3f, true, 0.3f, E, 99, 11, 99},
      {"two twelve-hour slots", 6, 0.3f, true, 0.3f, E, 99, 11, 99},
      {"zero on a wet day from a twelve-hour slot", 9, 0.0f, true, 0.0f, E, 99, 11, 99},
      {"twenty-four-hour total", 7, 0.3f, true, E, 0.3f, 99, 99, 12},
      {"zero on a dry day", 10, 0.0f, true, 0.0f, E, 99, 99, 99},
      {"no total", 0, E, true, E, E, 99, 99, 99},
      {"another station's day follows", 7, 0.3f, false, E, E, 99, 99, 99},
      {"another station's day follows a six-hour total", 2, 0.3f, false, E, E, 99, 99, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = testing::freshDay();
    DayPrecipitation& p = day->precip;
    p.precipFlagCode = c.code;
    p.precipTotal = c.total;
    p.previousDayPrecipA = p.previousDayPrecipB = E;  // as the day's limits left them
    // Hour 5 is expected in no case, so an hour that is not overwritten shows.
    p.previousPrecipHourA = p.previousPrecipHourB = p.previousPrecipHourC = 5;
    // The three hours differ, so that taking the hour of the wrong period shows as well.
    p.precipHourA = 18;
    p.precipHourB = 11;
    p.precipHourC = 12;
    p.precipHourGap = 6;
    day->dayStation = 401000;
    // The record stands for the first one after the closed day; its station is what the carry-over
    // compares with dayStation.
    day->record.stationNumber = c.sameStation ? 401000 : 402000;
    carryPrecipitationOver(*day);
    EXPECT_SAME_FLOAT(c.previousA, p.previousDayPrecipA);
    EXPECT_SAME_FLOAT(c.previousB, p.previousDayPrecipB);
    EXPECT_EQ(c.previousHourA, p.previousPrecipHourA);
    EXPECT_EQ(c.previousHourB, p.previousPrecipHourB);
    EXPECT_EQ(c.previousHourC, p.previousPrecipHourC);
  }
}

// Two station-days in a row; the second one's PRCP and flag columns are checked.
struct TwoDayCase {
  const char* what;
  std::vector<testing::HourGroups> first;
  std::vector<testing::HourGroups> second;
  // Columns 123 to 129: the amount in millimetres and the letter of its code, A for code 1 and G
  // for code 7. A six-hour depth of 10 prints as 1.0 A.
  const char* secondPrcp;
  bool firstWritten = true;  // false: the first day counts three temperatures, too few
  int secondStation = 401000;
  int secondDate = 16;
};

// Runs both days as one input, so that the second is judged by what the first really left behind.
void runTwoDayCases(const std::vector<TwoDayCase>& cases) {
  for (const TwoDayCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The count of temperatures relies on this single record: three plain hours and this one make
    // four, enough for a line, while two and this one make three, too few.
    ASSERT_EQ(1u, c.first.size());
    const std::string input = testing::stationDay(15, c.first, c.firstWritten ? 3 : 2) +
                              testing::stationDay(c.secondDate, c.second, 4, c.secondStation);
    const std::string out = testing::runInMemory(input);
    const int secondLine = c.firstWritten ? 1 : 0;
    // Checked before the columns are read, since a day missing or written unexpectedly would move
    // the second day to another line. The 2 is for the line ending.
    ASSERT_EQ(static_cast<std::size_t>(secondLine + 1) * (kDailyLineLength + 2), out.size());
    EXPECT_EQ(c.secondPrcp, testing::columns(out, secondLine, 123, 129));
  }
}

TEST(PrecipitationAcrossDays, SixHourTotalJudgesTheNextDaysDailyAmount) {
  using testing::precipitationGroup;
  // Yesterday 64/254 inch from a six-hour group at hour 18; today a six-hour amount of
  // 1.0 mm at hour 6 and a daily amount at hour 12, six hours earlier than yesterday's.
  const std::vector<testing::HourGroups> yesterday = {{18, precipitationGroup(1, "06", 64)}};
  // Depths are tenths of a millimetre, and the ratio needs no conversion: 76/64 is 1.19 and is
  // refused, leaving the six-hour 1.0 A, while 152/64 is 2.38 and prints 15.2 G.
  auto today = [](int dailyDepth) {
    return std::vector<testing::HourGroups>{{6, precipitationGroup(1, "06", 10)},
                                            {12, precipitationGroup(1, "24", dailyDepth)}};
  };
  runTwoDayCases({
      {"ratio 1.19 is refused", yesterday, today(76), "  1.0 A"},
      {"ratio 2.38 stands", yesterday, today(152), " 15.2 G"},
      {"calendar days between count as the previous day", yesterday, today(76), "  1.0 A", true,
       401000, 20},
      {"no line yesterday: nothing to compare with", yesterday, today(76), "  7.6 G", false},
      {"another station yesterday: nothing to compare with", yesterday, today(76), "  7.6 G", true,
       402000},
  });
}

TEST(PrecipitationAcrossDays, DailyTotalJudgesTheNextDay) {
  using testing::precipitationGroup;
  // 635/254 is exactly 2.5 inches, an amount refused when repeated even at the same hour. The 254
  // used further down is 1.0 inch, refused only when it comes earlier than yesterday's.
  const std::vector<testing::HourGroups> dailyAt12 = {{12, precipitationGroup(1, "24", 635)}};
  // In the case without a daily amount, six-hour groups of 5.0 and 5.2 mm are dropped: yesterday's
  // positive daily total makes today's 0.0 with the letter G. An unwritten first day carries
  // nothing over, so there the repeated 2.5 inches stands.
  runTwoDayCases({
      {"the same 2.5 inches again is refused",
       dailyAt12, {{6, precipitationGroup(1, "06", 10)}, {12, precipitationGroup(1, "24", 635)}},
       "  1.0 A"},
      {"another daily amount stands", dailyAt12, {{12, precipitationGroup(1, "24", 300)}}, " 30.0 G"},
      {"no daily amount after a positive one gives 0",
       dailyAt12, {{6, precipitationGroup(1, "06", 50)}, {12, precipitationGroup(1, "06", 52)}},
       "  0.0 G"},
      {"the same small amount reported earlier is refused",
       {{12, precipitationGroup(1, "24", 254)}},
       {{3, precipitationGroup(1, "06", 10)}, {6, precipitationGroup(1, "24", 254)}}, "  1.0 A"},
      {"the same small amount reported as late stands", {{12, precipitationGroup(1, "24", 254)}},
       {{12, precipitationGroup(1, "24", 254)}}, " 25.4 G"},
      {"no line yesterday: the same 2.5 stands", dailyAt12,
       {{12, precipitationGroup(1, "24", 635)}}, " 63.5 G", false},
  });
}

TEST(PrecipitationAcrossDays, HoursOfAnUnwrittenDayDoNotReachTheDaysAfterIt) {
  using testing::precipitationGroup;
  // Station 725300 files six-hour groups at hours 0, 6, 12, 18 and 24 only, and refuses
  // an hour-0 group the day after one at hour 24. June 1 (not written) has a six-hour
  // group at 23:40, June 2 one of depth 0, June 3 one of 3.0 mm at 00:00. Before: June 2
  // carried June 1's hour 24 as its own, and June 3 was written 0.0 I.
  testing::Record r;
  r.station = 725300;
  r.year = 2015;
  r.month = 6;
  std::string input;
  // Station, year and month stay in `r` between calls; the other fields are set anew each time, so
  // no group text leaks into the next line. Lines are appended as called, so calls must follow the
  // order of time.
  auto add = [&](int dayOfMonth, int hour, int minute, std::string additional) {
    r.day = dayOfMonth;
    r.hour = hour;
    r.minute = minute;
    r.additional = std::move(additional);
    input += testing::hourlyLine(r) + "\n";
  };
  // June 1 gets this one record only, too few temperatures for a line.
  add(1, 23, 40, precipitationGroup(1, "06", 20));
  // Three plain hours and the record with the group give June 2 the four temperatures it needs;
  // June 3 is built the same way.
  for (int hour : {1, 2, 3}) add(2, hour, 0, "");
  add(2, 6, 0, precipitationGroup(1, "06", 0));
  add(3, 0, 0, precipitationGroup(1, "06", 30));
  for (int hour : {1, 2, 3}) add(3, hour, 0, "");
  const std::string out = testing::runInMemory(input);
  ASSERT_EQ(2u * (kDailyLineLength + 2), out.size());
  // The day of the month is joined to the amount so that the check also proves which day each line
  // belongs to: June 2 comes first, as June 1 has no line.
  EXPECT_EQ("02  0.0 A", testing::columns(out, 0, 23, 24) + testing::columns(out, 0, 123, 129));
  EXPECT_EQ("03  3.0 A", testing::columns(out, 1, 23, 24) + testing::columns(out, 1, 123, 129));
}

}  // namespace
}  // namespace tervale
