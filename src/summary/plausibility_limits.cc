#include "summary/plausibility_limits.h"

namespace tervale {

void applyMeanTemperatureLimits(DayState& /*day*/) {}
void applyDewPointLimits(DayState& /*day*/) {}
void checkSnowDepth(DayState& /*day*/) {}

}  // namespace tervale
