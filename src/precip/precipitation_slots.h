// precip/precipitation_slots.h: files every liquid-precipitation group of a day into
// the six-hour, twelve-hour and twenty-four-hour period slots.
#pragma once

#include "run/day_state.h"

namespace tervale {

/// Decoder of the AA1-AA4 groups: reads period, depth and condition from the 8-character
/// body whose first character stands in line column `bodyColumn`, and files the amount.
void decodePrecipitationGroup(DayState& day, const char* body, int bodyColumn);

}  // namespace tervale
