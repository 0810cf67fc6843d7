// decode/additional_data.h: walks the current record's additional-data chain once and
// hands the groups the day needs to their decoders. Reads variableLength and
// additionalText. Runs after decodeMandatorySection, before accumulateHour.
#pragma once

#include "run/day_state.h"

namespace tervale {

void scanAdditionalData(DayState& day);

}  // namespace tervale
