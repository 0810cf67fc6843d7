#include "output/csv_row.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "output/daily_line.h"
#include "output/daily_record.h"
#include "output/fixed_decimal.h"

namespace tervale {

namespace {

constexpr char kCsvHeader[] =
    "station,wban,date,latitude,longitude,elevation,"
    "temp,temp_count,dewp,dewp_count,slp,slp_count,stp,stp_count,visib,visib_count,"
    "wdsp,wdsp_count,mxspd,gust,max,max_flag,min,min_flag,prcp,prcp_flag,sndp,"
    "fog,rain,snow,hail,thunder,tornado\n";

// The table of station-days summarised and not written.
constexpr char kUnwrittenHeader[] = "station,wban,date,records,temp_count,reason,mean,limit\n";

// Appends the cells of a row, each after a comma but the first; the row is sized so
// that no row can overrun it.
class RowWriter {
 public:
  explicit RowWriter(char* row) : start_(row), at_(row) {}

  // A whole number, with leading zeros up to `width` digits when it is not negative.
  void number(int32_t value, int width = 1) {
    startCell();
    putNumber(value, width);
  }

  // A count that may pass what 32 bits hold.
  void count(long long value) {
    startCell();
    put(std::string_view(std::to_string(value)));
  }

  void text(std::string_view value) {
    startCell();
    put(value);
  }

  // The date as yyyy-mm-dd.
  void date(int32_t year, int32_t month, int32_t day) {
    startCell();
    putNumber(year, 4);
    put('-');
    putNumber(month, 2);
    put('-');
    putNumber(day, 2);
  }

  // Thousandths of a degree as decimal degrees (41995 -> 41.995, -870 -> -0.870), or
  // nothing when the field marks it absent.
  void degrees(int32_t thousandths, int32_t absent) {
    startCell();
    if (thousandths == absent) return;
    const long long wide = thousandths;
    const unsigned long long magnitude = static_cast<unsigned long long>(wide < 0 ? -wide : wide);
    if (thousandths < 0) put('-');
    putNumber(static_cast<int32_t>(magnitude / 1000u), 1);
    put('.');
    putNumber(static_cast<int32_t>(magnitude % 1000u), 3);
  }

  // A value with one decimal, or nothing when it is missing.
  void value(float v, bool missing) {
    startCell();
    if (missing) return;
    char text[kFixedTextSize];
    put(std::string_view(text, formatFixed(text, v)));
  }

  // A mean and the count of the hours behind it.
  void mean(float v, bool missing, int32_t count) {
    value(v, missing);
    number(count);
  }

  // A cell with nothing in it.
  void empty() { startCell(); }

  // A character, or nothing for a blank.
  void letter(char c) {
    startCell();
    if (c != ' ') put(c);
  }

  std::size_t endRow() {
    put('\n');
    return static_cast<std::size_t>(at_ - start_);
  }

 private:
  void startCell() {
    if (at_ != start_) put(',');
  }
  void put(char c) { *at_++ = c; }
  void put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void putNumber(int32_t value, int width) { at_ += writeIdentifier(at_, value, width); }

  char* start_;
  char* at_;
};

}  // namespace

std::string_view csvHeader() { return std::string_view(kCsvHeader, sizeof(kCsvHeader) - 1); }

std::string_view headerFor(DailyFormat format) {
  switch (format) {
    case DailyFormat::csv: return csvHeader();
    case DailyFormat::record: return {};
    case DailyFormat::fixed: break;
  }
  return headerLine();
}

std::string_view formatCsvRow(const DayState& day, CsvRow& row) {
  return std::string_view(row.data(), composeCsvRow(day, row.data()));
}

std::size_t composeCsvRow(const DayState& day, char* row) { return composeCsvRow(dailyRecord(day), row); }

std::size_t composeCsvRow(const DailyRecord& r, char* row) {
  RowWriter w(row);
  w.number(r.station, 6);
  w.number(r.wban, 5);
  w.date(r.year, r.month, r.day);
  w.degrees(r.latitudeThousandths, kAbsentLatitudeField);
  w.degrees(r.longitudeThousandths, kAbsentLongitudeField);
  if (r.elevation == kAbsentElevationField) {
    w.empty();
  } else {
    w.number(r.elevation);
  }
  for (int i = 0; i < kDailyCountCount; ++i) w.mean(r.values[i], r.missing(i), r.counts[i]);
  w.value(r.values[kMaxWindSpeedValue], r.missing(kMaxWindSpeedValue));
  w.value(r.values[kGustValue], r.missing(kGustValue));
  w.value(r.values[kMaxTempValue], r.missing(kMaxTempValue));
  w.number(r.maxTempFromHours);
  w.value(r.values[kMinTempValue], r.missing(kMinTempValue));
  w.number(r.minTempFromHours);
  w.value(r.values[kPrecipValue], r.missing(kPrecipValue));
  w.letter(r.precipFlag);
  w.value(r.values[kSnowDepthValue], r.missing(kSnowDepthValue));
  for (int32_t indicator : r.indicators) w.number(indicator);
  return w.endRow();
}

std::string_view unwrittenHeader() { return std::string_view(kUnwrittenHeader, sizeof(kUnwrittenHeader) - 1); }

std::string_view formatUnwrittenRow(const SummarizedDay& day, CsvRow& row) {
  RowWriter w(row.data());
  w.number(day.station, 6);
  w.number(day.wban, 5);
  w.date(day.year, day.month, day.day);
  w.count(day.records);
  w.number(day.tempCount);
  const bool refused = day.refusedMeanTemp != kMissingTemp;
  w.text(refused ? "mean_rejected" : "few_temperatures");
  w.value(outputCelsius(day.refusedMeanTemp), !refused);
  w.value(outputCelsius(day.brokenLimit), !refused);
  return std::string_view(row.data(), w.endRow());
}

}  // namespace tervale
