#include "decode/additional_data.h"

namespace tervale {

void scanAdditionalData(DayState& /*day*/) {}

}  // namespace tervale
