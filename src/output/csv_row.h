// output/csv_row.h: the daily summary as one comma-separated row, for loading into a
// dataframe: the same days and the same values as the fixed-column line, with the
// station and WBAN numbers as zero-padded text, an ISO date, the position of the
// record that set the day's identity, and an empty cell wherever a value is missing.
// Values carry one decimal and the fixed line's rounding, but a value too wide for its
// fixed column is written in full instead of as asterisks. Rows end in LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "day/day_state.h"
#include "output/daily_format.h"
#include "output/daily_record.h"

namespace tervale {

/// Room that composeCsvRow needs.
inline constexpr std::size_t kCsvRowCapacity = 1024;

/// Room for a daily row with its LF.
using CsvRow = std::array<char, kCsvRowCapacity>;

/// The header row of names, with its LF.
std::string_view csvHeader();

/// The header of a new daily file in `format`, with its line end; none for records.
std::string_view headerFor(DailyFormat format);

/// Composes the row of the day in `day`, with its LF, into `row` (at least
/// kCsvRowCapacity bytes); returns its length.
std::size_t composeCsvRow(const DayState& day, char* row);

/// Composes the row of the daily record `record` the same way.
std::size_t composeCsvRow(const DailyRecord& record, char* row);

/// The daily row of `day` with its LF, composed into `row`.
std::string_view formatCsvRow(const DayState& day, CsvRow& row);

/// A station-day as it was summarized: which station and date, the records and hourly
/// temperatures counted, and for a day not written with four temperatures or more, the
/// mean temperature the plausibility limits refused and the limit it lies beyond.
struct SummarizedDay {
  int32_t station = 0, wban = 0;
  int32_t year = 0, month = 0, day = 0;
  long long records = 0;  // records of the day
  int32_t tempCount = 0;  // hourly temperatures counted
  // In degrees Fahrenheit; missing for a day written or of too few temperatures.
  float refusedMeanTemp = kMissingTemp;
  float brokenLimit = kMissingTemp;
};

/// The header row of the table of days not written, with its LF.
std::string_view unwrittenHeader();

/// The row of `day`, summarized and not written, in the table of days not written, with
/// its LF: station, WBAN, ISO date, records, temperatures counted, the reason
/// ("few_temperatures" or "mean_rejected"), and for a refused mean the mean and the
/// limit in degrees Celsius.
std::string_view formatUnwrittenRow(const SummarizedDay& day, CsvRow& row);

}  // namespace tervale
