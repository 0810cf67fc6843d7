/*
 * Holds the CSV writer to whole literal rows, so a shifted comma, a changed unit or a lost digit
 * shows up as a string mismatch. The row tests start from one plain day, change the fields they
 * are about and compare the composed text. Days carry Fahrenheit and inches, rows Celsius and
 * metric depths.
 */
#include "output/csv_row.h"

#include <string>

#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::freshDay;

// The length composeCsvRow returns bounds the copy, so the buffer needs no terminating zero.
std::string rowOf(const DayState& day) {
  char row[kCsvRowCapacity];
  return std::string(row, composeCsvRow(day, row));
}

// A written day of the defaults: every mean missing but the temperature.
std::unique_ptr<DayState> plainDay() {
  auto day = freshDay();
  day->dayStation = 10230;
  day->dayWban = 99;
  day->dayYear = 2021;
  day->dayMonth = 3;
  day->dayDay = 7;
  day->dayLatitudeThousandths = -870;
  day->dayLongitude = 12345;
  day->dayElevation = -28;
  day->meanTemp = 50.0f;
  day->tempCount = 24;
  day->maxWindSpeed = kMissingSpeed;
  return day;
}

TEST(CsvRow, HeaderNamesEveryColumnOnce) {
  EXPECT_EQ(
      "station,wban,date,latitude,longitude,elevation,temp,temp_count,dewp,dewp_count,slp,slp_count,"
      "stp,stp_count,visib,visib_count,wdsp,wdsp_count,mxspd,gust,max,max_flag,min,min_flag,prcp,"
      "prcp_flag,sndp,fog,rain,snow,hail,thunder,tornado\n",
      std::string(csvHeader()));
}

TEST(CsvRow, MissingValuesAreEmptyAndIdentifiersKeepTheirZeros) {
  EXPECT_EQ("010230,00099,2021-03-07,-0.870,12.345,-28,10.0,24,,0,,0,,0,,0,,0,,,,0,,0,,,,0,0,0,0,0,0\n",
            rowOf(*plainDay()));
}

// The placeholder decides whether a mean is left empty, not its count: the dew point has count 0
// and is still written as -10.0.
TEST(CsvRow, EachValueByItsOwnPlaceholder) {
  auto day = plainDay();
  day->dayLatitudeThousandths = 99999;  // the position fields' absent markers
  day->dayLongitude = 999999;
  day->dayElevation = 9999;
  day->meanStationPressure = 999.9f;  // a value, though it is the speeds' placeholder
  day->stationPressureCount = 5;
  day->meanSeaLevelPressure = 1013.25f;
  day->seaLevelPressureCount = 24;
  day->meanDewPoint = 14.0f;  // -10.0 degC
  day->meanVisibility = 6.214f;
  day->meanWindSpeed = 3.885f;  // 2.0 m/s
  day->dayGust = 1943.0f;       // 1000.3 m/s: too wide for the fixed column, here in full
  day->maxTemp = 212.0f;
  day->maxTempFlag = '*';
  day->minTemp = -40.0f;
  // 0.01 inch is 0.254 mm, written 0.3; the snow depth of 1.0 inch is 2.54 cm, written 2.5.
  day->precip.precipTotal = 0.01f;
  day->precipFlagChar = 'H';
  day->snowDepth = 1.0f;
  day->thunderIndicator = 1;
  EXPECT_EQ(",,,10.0,24,-10.0,0,1013.2,24,999.9,5,10.0,0,2.0,0,,1000.3,100.0,1,-40.0,0,0.3,H,2.5,0,0,0,0,1,0\n",
            rowOf(*day).substr(std::string("010230,00099,2021-03-07,").size()));
}

TEST(CsvRow, OutOfRangeIdentifiersAreWrittenInFull) {
  auto day = plainDay();
  day->dayStation = -12345;
  day->dayWban = 123456;
  day->dayYear = 12;
  // A search back from position 0 can match only at the start, so this compares the prefix alone.
  EXPECT_EQ(0u, rowOf(*day).rfind("-12345,123456,0012-03-07,", 0)) << rowOf(*day);
}

}  // namespace
}  // namespace tervale
