// decode/hourly_record.h: cuts an input line into its count, control, mandatory and
// additional-data parts, and decodes the control section: station, WBAN, date, the
// rounded hour, the latitude as degrees*100 + minutes, and the elevation.
#pragma once

#include "day/day_state.h"
#include "io/line_reader.h"

namespace tervale {

/// Longest line of the record layout, and the largest additional-data count it allows.
inline constexpr int kMaxLineLength = 1024;
inline constexpr int kMaxVariableLength = kMaxLineLength - 105;
/// Bytes of a line that a reader must hold: enough for the longest layout the
/// archive mode accepts (105 + 9999), and one more to see that a line is too long.
inline constexpr int kArchiveHoldLimit = 105 + kAdditionalTextSize + 1;

/// How lines are read: as the layout specifies, or with the archive mode's acceptance
/// of lines of any length and counts up to 9999.
struct RecordLimits {
  bool anyLength = false;
  std::size_t holdLimit() const {
    return anyLength ? static_cast<std::size_t>(kArchiveHoldLimit)
                     : static_cast<std::size_t>(kMaxLineLength + 2);
  }
};

/// Reads the next line into the record text fields; false at the end of the input,
/// leaving every field unchanged. Throws a RecordFault for a line longer than 1024
/// characters, a malformed count, or a count above 919 (unless `limits` allow them).
bool readHourlyRecord(DayState& day, LineReader& input, RecordLimits limits = {});

/// Decodes the control section of the current record.
void decodeControlSection(DayState& day);

}  // namespace tervale
