// precip/precipitation_total.h: forms the day's precipitation total and its source
// code from the period slots, refuses implausible totals, and carries a written day's
// total and reporting hours over to the station's next day.
#pragma once

#include "run/day_state.h"

namespace tervale {

/// Step 3 of summarizeDay.
void formPrecipitationTotal(DayState& day);
/// Step 9 of summarizeDay; clears weatherSeenFlag and ends by setting both previous-day
/// totals to 99.99.
void applyPrecipitationLimits(DayState& day);
/// Run by writeDailySummary after a written line only.
void carryPrecipitationOver(DayState& day);

}  // namespace tervale
