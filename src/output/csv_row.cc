#include "output/csv_row.h"

#include <cstdint>
#include <cstring>


namespace tervale {

namespace {

constexpr char kCsvHeader[] =
    "station,wban,date,latitude,longitude,elevation,"
    "temp,temp_count,dewp,dewp_count,slp,slp_count,stp,stp_count,visib,visib_count,"
    "wdsp,wdsp_count,mxspd,gust,max,max_flag,min,min_flag,prcp,prcp_flag,sndp,"
    "fog,rain,snow,hail,thunder,tornado\n";

// Position fields as the control section marks them absent.
constexpr int32_t kAbsentLatitudeField = 99999;
constexpr int32_t kAbsentLongitudeField = 999999;
constexpr int32_t kAbsentElevationField = 9999;

// Appends to a row, which is sized so that no row can overrun it.
class RowWriter {
 public:
  explicit RowWriter(char* row) : start_(row), at_(row) {}

  void put(char c) { *at_++ = c; }
  void put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void comma() { put(','); }

  // A whole number, with leading zeros up to `width` digits when it is not negative.
  void number(int32_t value, int width = 1) {
    char digits[16];
    char* end = digits + sizeof digits;
    char* first = end;
    const long long wide = value;
    unsigned long long magnitude = static_cast<unsigned long long>(wide < 0 ? -wide : wide);
    do {
      *--first = static_cast<char>('0' + magnitude % 10u);
      magnitude /= 10u;
    } while (magnitude != 0u);
    while (value >= 0 && end - first < width) *--first = '0';
    if (value < 0) *--first = '-';
    put(std::string_view(first, static_cast<std::size_t>(end - first)));
  }

  // Thousandths of a degree as decimal degrees: 41995 -> 41.995, -870 -> -0.870.
  void thousandths(int32_t value) {
    const long long wide = value;
    const unsigned long long magnitude = static_cast<unsigned long long>(wide < 0 ? -wide : wide);
    if (value < 0) put('-');
    number(static_cast<int32_t>(magnitude / 1000u));
    put('.');
    number(static_cast<int32_t>(magnitude % 1000u), 3);
  }

  // A value with one decimal, or nothing when it is missing.
  void value(float v, bool missing) {
    if (missing) return;
    char text[kFixedTextSize];
    put(std::string_view(text, formatFixed(text, v)));
  }

  std::size_t size() const { return static_cast<std::size_t>(at_ - start_); }

 private:
  char* start_;
  char* at_;
};

}  // namespace

std::string_view csvHeader() { return std::string_view(kCsvHeader, sizeof(kCsvHeader) - 1); }

std::string_view headerFor(DailyFormat format) {
  return format == DailyFormat::csv ? csvHeader() : headerLine();
}

std::string_view formatCsvRow(const DayState& day, CsvRow& row) {
  return std::string_view(row.data(), composeCsvRow(day, row.data()));
}

std::size_t composeCsvRow(const DayState& day, char* row) {
  // Missing is decided on the internal value, by each field's own placeholder, so
  // that a value which happens to equal another field's placeholder is kept.
  const DailyValues v = dailyValues(day);
  RowWriter w(row);
  w.number(day.dayStation, 6);
  w.comma();
  w.number(day.dayWban, 5);
  w.comma();
  w.number(day.dayYear, 4);
  w.put('-');
  w.number(day.dayMonth, 2);
  w.put('-');
  w.number(day.dayDay, 2);
  w.comma();
  if (day.dayLatitudeThousandths != kAbsentLatitudeField) w.thousandths(day.dayLatitudeThousandths);
  w.comma();
  if (day.dayLongitude != kAbsentLongitudeField) w.thousandths(day.dayLongitude);
  w.comma();
  if (day.dayElevation != kAbsentElevationField) w.number(day.dayElevation);
  w.comma();

  w.value(v.temp, day.meanTemp == kMissingTemp);
  w.comma();
  w.number(day.tempCount);
  w.comma();
  w.value(v.dewPoint, day.meanDewPoint == kMissingTemp);
  w.comma();
  w.number(day.dewPointCount);
  w.comma();
  w.value(v.seaLevelPressure, day.meanSeaLevelPressure == kMissingTemp);
  w.comma();
  w.number(day.seaLevelPressureCount);
  w.comma();
  w.value(v.stationPressure, day.meanStationPressure == kMissingTemp);
  w.comma();
  w.number(day.stationPressureCount);
  w.comma();
  w.value(v.visibility, day.meanVisibility == kMissingSpeed);
  w.comma();
  w.number(day.visibilityCount);
  w.comma();
  w.value(v.windSpeed, day.meanWindSpeed == kMissingSpeed);
  w.comma();
  w.number(day.windSpeedCount);
  w.comma();
  w.value(v.maxWindSpeed, day.maxWindSpeed == kMissingSpeed);
  w.comma();
  w.value(v.gust, day.dayGust == kMissingSpeed);
  w.comma();
  w.value(v.maxTemp, day.maxTemp == kMissingTemp);
  w.comma();
  w.put(day.maxTempFlag == '*' ? '1' : '0');
  w.comma();
  w.value(v.minTemp, day.minTemp == kMissingTemp);
  w.comma();
  w.put(day.minTempFlag == '*' ? '1' : '0');
  w.comma();
  w.value(v.precip, day.precip.precipTotal == kMissingPrecip);
  w.comma();
  if (day.precipFlagChar != ' ') w.put(day.precipFlagChar);
  w.comma();
  w.value(v.snowDepth, day.snowDepth == kMissingSpeed);
  for (int32_t indicator : {day.fogIndicator, day.rainIndicator, day.snowIndicator, day.hailIndicator,
                            day.thunderIndicator, day.tornadoIndicator}) {
    w.comma();
    w.number(indicator);
  }
  w.put('\n');
  return w.size();
}

}  // namespace tervale
