// run/reporting_practice.h: sorts every record into a reporting-practice group by its
// station number, year and rounded hour, and sets the two precipitation flags. Runs
// right after decodeControlSection, before the stop-record and day tests.
#pragma once

#include "run/day_state.h"

namespace tervale {

void classifyReportingPractice(DayState& day);

}  // namespace tervale
