#include "precip/precipitation_slots.h"

namespace tervale {

void decodePrecipitationGroup(DayState& /*day*/, const char* /*body*/, int /*bodyColumn*/) {}

}  // namespace tervale
