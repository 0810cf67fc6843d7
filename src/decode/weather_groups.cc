#include "decode/weather_groups.h"

namespace tervale {

void decodePresentWeatherGroup(DayState& /*day*/, const char* /*body*/, int /*bodyColumn*/) {}
void decodeAutomatedWeatherGroup(DayState& /*day*/, const char* /*body*/, int /*bodyColumn*/) {}

}  // namespace tervale
