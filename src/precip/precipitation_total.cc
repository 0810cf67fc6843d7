#include "precip/precipitation_total.h"

namespace tervale {

void formPrecipitationTotal(DayState& /*day*/) {}

void applyPrecipitationLimits(DayState& day) {
  day.weatherSeenFlag = 0;
  day.previousDayPrecipA = kMissingPrecip;
  day.previousDayPrecipB = kMissingPrecip;
}

void carryPrecipitationOver(DayState& day) {
  day.precipHourA = kNoHour;
  day.precipHourB = kNoHour;
  day.precipHourC = kNoHour;
  day.precipHourGap = kNoHour;
}

}  // namespace tervale
