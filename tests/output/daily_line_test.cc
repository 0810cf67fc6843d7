/*
 * Checks that the header and the daily line keep each value in its fixed columns. The header is
 * searched title by title, while a day with a few fields filled is composed into a line and
 * compared whole, so that a shifted column, a wrong filler or a wrong count shows.
 */
#include "output/daily_line.h"

#include <cstring>
#include <string>

#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::columns;
using testing::freshDay;

TEST(HeaderLine, TitlesStandInTheirColumns) {
  const std::string header(headerLine());
  ASSERT_EQ(145u, header.size());
  EXPECT_EQ("\r\n", header.substr(143));
  struct Title { const char* text; int first; };
  const Title titles[] = {{"STN---", 1}, {"WBAN", 8},   {"YEAR", 15}, {"MO", 20},      {"DA", 23},
                          {"TEMP", 29},  {"DEWP", 40},  {"SLP", 50},  {"STP", 61},     {"VISIB", 71},
                          {"WDSP", 82},  {"MXSPD", 91}, {"GUST", 99}, {"MAX", 107},    {"MIN", 116},
                          {"PRCP", 123}, {"SNDP", 131}, {"FRSHTT", 138}};
  for (const Title& t : titles) {
    SCOPED_TRACE(t.text);
    // Columns count from 1 and substr from 0: MO, at column 20, is looked for at offset 19.
    EXPECT_EQ(t.text, header.substr(static_cast<std::size_t>(t.first - 1), std::strlen(t.text)));
  }
}

TEST(DailyLine, MissingValuesAndCountsStandInTheirColumns) {
  auto day = freshDay();
  day->dayStation = 10230;
  day->dayWban = 99999;
  day->dayYear = 2021;
  day->dayMonth = 3;
  day->dayDay = 7;
  // The mean is held in Fahrenheit and printed in Celsius: (50 - 32) / 1.8 = 10.0.
  day->meanTemp = 50.0f;
  day->tempCount = 24;
  day->maxWindSpeed = kMissingSpeed;
  char line[kDailyLineLength];
  composeDailyLine(*day, line);
  const std::string text(line, kDailyLineLength);
  EXPECT_EQ("010230 99999  2021 03 07    10.0 24   999.9  0  9999.9  0  9999.9  0  999.9  0  999.9  0"
            "  999.9  999.9   999.9 0  999.9 0 999.9   999.9  000000",
            text);
}

}  // namespace
}  // namespace tervale
