// summary/max_min_temperature.h: settles the day's maximum and minimum temperature and
// their flags from the extreme-temperature groups and the hourly temperatures.
// Step 5 of summarizeDay.
#pragma once

#include "run/day_state.h"

namespace tervale {

void settleMaxMinTemperatures(DayState& day);

}  // namespace tervale
