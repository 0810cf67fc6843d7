// decode/weather_groups.h: the manual (MW1-MW7) and automated (AW1) present-weather
// groups. Each maps its two-digit code through its own code table, some rows only under
// a condition on the record's air temperature, onto the day's six weather indicators
// (fog, rain, snow, hail, thunder, tornado), and marks the day as having had a
// present-weather report. Reads airTempRaw after decodeMandatorySection.
#pragma once

#include "day/day_state.h"

namespace tervale {

/// MW1-MW7: weatherCode from columns 1-2; a code 0-99 sets weatherSeenFlag and the
/// indicators of the manual table. A negative code sets nothing.
void decodePresentWeatherGroup(DayState& day, const char* body, int bodyColumn);

/// AW1: as decodePresentWeatherGroup, through the automated table.
void decodeAutomatedWeatherGroup(DayState& day, const char* body, int bodyColumn);

}  // namespace tervale
