#include "summary/max_min_temperature.h"

namespace tervale {

void settleMaxMinTemperatures(DayState& /*day*/) {}

}  // namespace tervale
