// decode/precipitation_group.h: the decoder of the liquid-precipitation groups AA1-AA4
// of the current record; placePrecipitationGroup files what it reads.
#pragma once

#include "day/day_state.h"

namespace tervale {

/// Decoder of the AA1-AA4 groups: reads period, depth and condition from the 8-character
/// body whose first character stands in line column `bodyColumn`, and files the amount.
/// A malformed depth or condition throws the record fault that ends the run.
void decodePrecipitationGroup(DayState& day, const char* body, int bodyColumn);

}  // namespace tervale
