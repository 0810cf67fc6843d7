// output/csv_row.h: the daily summary as one comma-separated row, for loading into a
// dataframe: the same days and the same values as the fixed-column line, with the
// station and WBAN numbers as zero-padded text, an ISO date, the position of the
// record that set the day's identity, and an empty cell wherever a value is missing.
// Values carry one decimal and the fixed line's rounding, but a value too wide for its
// fixed column is written in full instead of as asterisks. Rows end in LF.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "day/day_state.h"
#include "output/daily_line.h"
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

}  // namespace tervale
