/*
 * Checks how present weather codes, from manual and from automated reports, turn into the six
 * daily indicators. Most tests call a decoder directly on a fresh day, with the air temperature
 * put on the record first because many codes choose between rain, snow and nothing by it. The last
 * test sends whole records through the in-memory run and reads the indicators from the daily
 * lines, so it also covers what is kept within a day and dropped between days.
 */
#include "decode/weather_groups.h"

#include <string>

#include "day/record_fault.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::columns;
using testing::freshDay;
using testing::hourlyLine;
using testing::Record;
using testing::runInMemory;

constexpr int kAnyColumn = 120;
// The offset is thus 2732, the raw value of freezing. A missing temperature lies above all the
// thresholds tested here and so counts as warm: manual code 97 then gives rain and thunder, not
// snow.
constexpr int kMissingAirTemp = 12731;  // 9999 as read, plus the offset

// The six indicators as the daily line writes them: fog, rain, snow, hail, thunder, tornado.
std::string indicators(const DayState& day) {
  std::string text;
  for (int32_t value : {day.fogIndicator, day.rainIndicator, day.snowIndicator, day.hailIndicator,
                        day.thunderIndicator, day.tornadoIndicator}) {
    // Gives one character per indicator, which holds only while each value is a single digit.
    text += static_cast<char>('0' + value);
  }
  return text;
}

using Decoder = void (*)(DayState&, const char*, int);

struct CodeCase {
  int code;
  int airTempRaw;
  const char* frshtt;
};

// Decodes each case's code on a fresh day at its air temperature.
void expectIndicators(Decoder decode, const CodeCase* first, const CodeCase* last) {
  for (const CodeCase* c = first; c != last; ++c) {
    SCOPED_TRACE("code " + std::to_string(c->code) + " at airTempRaw " +
                 std::to_string(c->airTempRaw));
    // Indicators add up on a day, so a day shared between cases would carry the earlier codes into
    // the later ones.
    auto day = freshDay();
    day->record.airTempRaw = c->airTempRaw;
    char body[4];
    // Two code digits, a closing 1 and the terminating NUL fill the four bytes exactly; code 5
    // would become "051". A code above 99 would be cut short.
    std::snprintf(body, sizeof body, "%02d1", c->code);
    decode(*day, body, kAnyColumn);
    EXPECT_EQ(c->frshtt, indicators(*day));
    EXPECT_EQ(c->code, day->record.weatherCode);
  }
}

TEST(ManualWeather, CodesSetTheirIndicatorsOnEitherSideOfFreezing) {
  // The pairs at 2732 and 2733 pin the boundary: 2732 still counts as freezing. Code 95 gives snow
  // and thunder there, and rain and thunder one step higher.
  const CodeCase cases[] = {
      {0, 2800, "000000"},  {16, 2800, "000000"}, {17, 2800, "000010"}, {18, 2800, "000000"},
      {19, 2800, "000001"}, {20, 2800, "010000"}, {21, 2700, "010000"}, {22, 2800, "001000"},
      {23, 2800, "011000"}, {24, 2700, "010000"}, {25, 2800, "010000"}, {26, 2732, "001000"},
      {26, 2733, "011000"}, {27, 2800, "010100"}, {28, 2800, "100000"}, {29, 2800, "000010"},
      {30, 2800, "000000"}, {39, 2800, "000000"}, {40, 2800, "100000"}, {49, 2800, "100000"},
      {50, 2700, "010000"}, {69, 2800, "010000"}, {70, 2800, "001000"}, {75, 2700, "001000"},
      {76, 2700, "000000"}, {77, 2700, "001000"}, {79, 2800, "001000"}, {80, 2800, "010000"},
      {84, 2800, "010000"}, {85, 2800, "001000"}, {88, 2700, "001000"}, {89, 2800, "010100"},
      {90, 2700, "010100"}, {91, 2700, "010010"}, {92, 2800, "010010"}, {93, 2732, "001010"},
      {94, 2733, "011010"}, {95, 2732, "001010"}, {95, 2733, "010010"}, {96, 2732, "001110"},
      {96, 2733, "010110"}, {97, kMissingAirTemp, "010010"}, {98, 2732, "001010"},
      {99, 2733, "010110"}, {99, 2732, "001110"},
  };
  expectIndicators(decodePresentWeatherGroup, std::begin(cases), std::end(cases));
}

TEST(AutomatedWeather, CodesSetTheirIndicatorsAtTheThreeThresholds) {
  // The thresholds lie between 2682 and 2683, 2732 and 2733, and 2782 and 2783. Code 23 gives rain
  // only from 2683 up, code 21 turns from snow to rain at 2733, and code 24 gives snow only up to
  // 2782.
  const CodeCase cases[] = {
      {0, 2800, "000000"},   {19, 2800, "000000"},  {20, 2800, "100000"},
      {21, 2732, "001000"},  {21, 2733, "010000"},  {22, kMissingAirTemp, "010000"},
      {23, 2682, "000000"},  {23, 2683, "010000"},  {24, 2782, "001000"},
      {24, 2783, "000000"},  {25, 2683, "010000"},  {26, 2682, "000010"},
      {26, 2683, "010010"},  {27, 2700, "000000"},  {29, 2700, "000000"},
      {30, 2800, "100000"},  {35, 2800, "100000"},  {36, 2800, "000000"},
      {39, 2800, "000000"},  {40, 2732, "001000"},  {42, 2733, "010000"},
      {43, 2683, "010000"},  {44, 2682, "000000"},  {45, 2782, "001000"},
      {46, 2783, "000000"},  {47, 2683, "010000"},  {48, 2683, "010000"},
      {49, 2700, "000000"},  {50, 2683, "010000"},  {66, 2682, "000000"},
      {67, 2682, "001000"},  {67, 2683, "011000"},  {68, 2782, "011000"},
      {68, 2783, "010000"},  {69, 2700, "000000"},  {70, 2782, "001000"},
      {76, 2782, "001000"},  {71, kMissingAirTemp, "000000"}, {77, 2700, "000000"},
      {79, 2700, "000000"},  {80, 2683, "010000"},  {84, 2682, "000000"},
      {85, 2732, "001000"},  {87, 2733, "010000"},  {88, 2700, "000000"},
      {89, 2700, "000000"},  {90, 2682, "000010"},  {90, 2683, "010010"},
      {91, 2700, "000010"},  {94, 2700, "000010"},  {92, 2732, "001010"},
      {95, 2733, "010010"},  {93, 2683, "010110"},  {96, 2682, "000110"},
      {97, 2700, "000000"},  {98, 2700, "000000"},  {99, 2732, "000000"},
      {99, 2733, "000001"},  {99, kMissingAirTemp, "000001"},
  };
  expectIndicators(decodeAutomatedWeatherGroup, std::begin(cases), std::end(cases));
}

TEST(PresentWeather, OnlyACodeFromZeroTo99MarksAReport) {
  struct Case { const char* what; const char* body; int code; int seen; };
  const Case cases[] = {
      {"negative code", "-11", -1, 0},
      {"blank code reads 0", "  1", 0, 1},
      {"code that sets no indicator", "761", 76, 1},
      {"one digit after a blank", " 51", 5, 1},
  };
  for (Decoder decode : {decodePresentWeatherGroup, decodeAutomatedWeatherGroup}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto day = freshDay();
      // This is above the three thresholds, which the case of code 76 relies on: the automated
      // decoder would set snow for it at 2782.
      day->record.airTempRaw = 2800;
      decode(*day, c.body, kAnyColumn);
      EXPECT_EQ(c.code, day->record.weatherCode);
      // The flag is separate from the indicators: code 76 sets none of them and still counts as a
      // report, while -1 is stored but does not count.
      EXPECT_EQ(c.seen, day->weatherSeenFlag);
      EXPECT_EQ("000000", indicators(*day));
    }
  }
}

TEST(PresentWeather, IndicatorsOnlyAccumulate) {
  auto day = freshDay();
  day->record.airTempRaw = 2800;
  decodePresentWeatherGroup(*day, "911", kAnyColumn);  // rain and thunder
  decodePresentWeatherGroup(*day, "451", kAnyColumn);  // fog
  // Code 00 sets nothing and must not clear the rain, thunder and fog already there.
  decodeAutomatedWeatherGroup(*day, "001", kAnyColumn);
  EXPECT_EQ("110010", indicators(*day));
}

TEST(PresentWeather, MalformedCodeNamesItsTwoColumns) {
  auto day = freshDay();
  try {
    decodeAutomatedWeatherGroup(*day, "6x1", 140);
    FAIL() << "no fault";
  } catch (const RecordFault& fault) {
    EXPECT_EQ(140, fault.firstColumn);
    EXPECT_EQ(141, fault.lastColumn);
    EXPECT_NE(std::string::npos, fault.what.find("'x'"));
  }
}

TEST(WeatherIndicators, AccumulateOverADayAndStartAfreshTheNext) {
  std::string input;
  for (int hour : {0, 6, 12, 18}) {
    Record r;
    r.hour = hour;
    if (hour == 0) r.additional = "MW1611";   // rain
    if (hour == 12) r.additional = "MW1711";  // snow, in a later record
    if (hour == 18) r.additional = "AW1201";  // fog
    input += hourlyLine(r) + "\n";
  }
  // The second day carries no weather groups, so its six zeros can only come from indicators reset
  // between the days.
  for (int hour : {0, 6, 12, 18}) {
    Record r;
    r.day = 16;
    r.hour = hour;
    input += hourlyLine(r) + "\n";
  }
  const std::string lines = runInMemory(input);
  // A daily line is 143 columns, the last six being the indicators, plus two bytes of line end.
  ASSERT_EQ(2u * 145u, lines.size());
  EXPECT_EQ("111000", columns(lines, 0, 138, 143));
  EXPECT_EQ("000000", columns(lines, 1, 138, 143));
}

}  // namespace
}  // namespace tervale
