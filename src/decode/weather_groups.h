// decode/weather_groups.h: the manual (MW1-MW7) and automated (AW1) present-weather
// groups, which set the day's six weather indicators and weatherSeenFlag.
#pragma once

#include "run/day_state.h"

namespace tervale {

void decodePresentWeatherGroup(DayState& day, const char* body, int bodyColumn);
void decodeAutomatedWeatherGroup(DayState& day, const char* body, int bodyColumn);

}  // namespace tervale
