// decode/mandatory_section.h: turns the 45-character mandatory section of the current
// record into its wind speed (knots), visibility (miles), air temperature and dew
// point (degF) and sea-level pressure (hPa). A value outside its accepted range keeps
// the missing value set before the line was read. Runs after decodeControlSection,
// and at a day boundary after the finished day was written and reset.
#pragma once

#include "day/day_state.h"

namespace tervale {

void decodeMandatorySection(DayState& day);

}  // namespace tervale
