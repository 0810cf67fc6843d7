// day/reporting_practice.h: sorts every record into a reporting-practice group by its
// station number, year and rounded hour, and sets the two precipitation flags. Runs
// right after decodeControlSection, before the stop-record and day tests.
#pragma once

#include <cstdint>

#include "day/day_state.h"

namespace tervale {

void classifyReportingPractice(DayState& day);

/// True for the station ranges of practice group 1 (690000-789999, 910000-912999,
/// 994000-994999), whatever the year and hour: used to judge a finished day by its own
/// station rather than by the record that closed it.
bool isPracticeGroupOneStation(int32_t station);

/// True for the station range of practice group 5 (890000-899999).
bool isPracticeGroupFiveStation(int32_t station);

}  // namespace tervale
