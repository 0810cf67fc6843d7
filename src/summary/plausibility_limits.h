// summary/plausibility_limits.h: rejects a daily mean temperature, mean dew point or
// snow depth that is implausible for the latitude, month, elevation and previous day.
// Steps 6, 7 and 8 of summarizeDay.
#pragma once

#include "run/day_state.h"

namespace tervale {

void applyMeanTemperatureLimits(DayState& day);
void applyDewPointLimits(DayState& day);
void checkSnowDepth(DayState& day);

}  // namespace tervale
