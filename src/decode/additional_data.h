// decode/additional_data.h: walks the current record's additional-data chain once and
// hands the groups the day needs to their decoders. Reads variableLength and
// additionalText. Runs after decodeMandatorySection, before accumulateHour.
#pragma once

#include "run/day_state.h"

namespace tervale {

/// A group decoder receives the group body; `bodyColumn` is the line column of the
/// body's first character, for the error message of a malformed field.
using GroupDecoder = void (*)(DayState& day, const char* body, int bodyColumn);

void scanAdditionalData(DayState& day);

}  // namespace tervale
