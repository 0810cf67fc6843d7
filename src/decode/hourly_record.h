// decode/hourly_record.h: cuts an input line into its count, control, mandatory and
// additional-data parts, and decodes the control section: station, WBAN, date, the
// rounded hour, the latitude as degrees*100 + minutes, and the elevation.
#pragma once

#include <string_view>

#include "day/day_state.h"

namespace tervale {

/// Reads `line` (without its line end) into the record text fields. Throws a RecordFault,
/// under the strict reading rules of the run, for a line longer than 1024 characters or
/// a count above 919; under any rules for a line shorter than the 105 characters of the
/// fixed sections or a malformed count.
void readHourlyRecord(DayState& day, std::string_view line);

/// Decodes the control section of the current record.
void decodeControlSection(DayState& day);

}  // namespace tervale
