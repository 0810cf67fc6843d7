#include "day/day_state.h"

namespace tervale {

void resetRecordValues(DayState& day) { static_cast<ObservationValues&>(day) = ObservationValues{}; }

void restartCarriedPrecipitation(DayPrecipitation& precip) {
  const DayPrecipitation start;
  precip.previousDayPrecipA = start.previousDayPrecipA;
  precip.previousDayPrecipB = start.previousDayPrecipB;
  precip.previousPrecipHourA = start.previousPrecipHourA;
  precip.previousPrecipHourB = start.previousPrecipHourB;
  precip.previousPrecipHourC = start.previousPrecipHourC;
  precip.precipHourA = start.precipHourA;
  precip.precipHourB = start.precipHourB;
  precip.precipHourC = start.precipHourC;
  precip.precipHourGap = start.precipHourGap;
}

void takeDayIdentity(DayState& day) {
  day.dayYear = day.obsYear;
  day.dayMonth = day.obsMonth;
  day.dayDay = day.obsDay;
  day.dayStation = day.stationNumber;
  day.dayWban = day.wbanNumber;
  day.dayLatitude = day.latitude;
  day.dayElevation = day.elevation;
  day.dayLatitudeThousandths = day.latitudeThousandths;
  day.dayLongitude = day.longitude;
}

void resetDay(DayState& day) {
  static_cast<DayAccumulators&>(day) = DayAccumulators{};
  static_cast<DayResults&>(day) = DayResults{};
  static_cast<PrecipitationAccumulators&>(day.precip) = PrecipitationAccumulators{};
  static_cast<PrecipitationResults&>(day.precip) = PrecipitationResults{};
  takeDayIdentity(day);
}

}  // namespace tervale
