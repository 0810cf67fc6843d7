// precip/precipitation_total.h: forms the day's precipitation total and its source
// code from the period slots, refuses implausible totals, and carries a written day's
// total and reporting hours over to the station's next day. Works on DayState::precip;
// reads the weather indicators, mean dew point and sea-level pressure, latitude and
// station of the day, and the station of the record that closed it.
#pragma once

#include "day/day_state.h"

namespace tervale {

/// Step 3 of summarizeDay: the total and code from the six-hour slots, then the
/// twelve-hour slots, then the twenty-four-hour amount unless it repeats the previous
/// day's; a total made of traces only becomes 0 (traceDay).
void formPrecipitationTotal(DayState& day);
/// Step 9 of summarizeDay: sets implausible totals missing, gives codes 8 and 9 to zero
/// totals of wet days and code 10 (total 0) to a missing total of a dry day; clears
/// weatherSeenFlag and ends by setting both previous-day totals to 99.99.
void applyPrecipitationLimits(DayState& day);
/// Run by finishDay after a written line only: carries the total and hours to
/// the next day when it is of the same station (the day reset then clears the day's hours).
void carryPrecipitationOver(DayState& day);

}  // namespace tervale
