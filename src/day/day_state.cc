#include "day/day_state.h"

#include <cstring>

namespace tervale {

void resetRecordValues(DayState& day) { static_cast<ObservationValues&>(day.record) = ObservationValues{}; }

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
  const CurrentRecord& record = day.record;
  day.dayYear = record.obsYear;
  day.dayMonth = record.obsMonth;
  day.dayDay = record.obsDay;
  day.dayStation = record.stationNumber;
  day.dayWban = record.wbanNumber;
  day.dayLatitude = record.latitude;
  day.dayElevation = record.elevation;
  day.dayLatitudeThousandths = record.latitudeThousandths;
  day.dayLongitude = record.longitude;
}

namespace {

// The day accumulators as a day starts. Copied over the day's at every reset: a copy of
// whole words, where clearing the mostly zero bytes in place is compiled as a string
// instruction that takes several times as long to start.
const DayAccumulators kFreshAccumulators{};

// The copy covers sizeof(DayAccumulators) bytes, so no member of the day state may live
// in the accumulators' tail padding.
struct AfterAccumulators : DayAccumulators {
  char next;
};
static_assert(sizeof(AfterAccumulators) > sizeof(DayAccumulators), "the day accumulators end in no tail padding");

}  // namespace

void resetDay(DayState& day) {
  std::memcpy(static_cast<DayAccumulators*>(&day), &kFreshAccumulators, sizeof(DayAccumulators));
  static_cast<DayResults&>(day) = DayResults{};
  static_cast<PrecipitationAccumulators&>(day.precip) = PrecipitationAccumulators{};
  static_cast<PrecipitationResults&>(day.precip) = PrecipitationResults{};
  takeDayIdentity(day);
}

}  // namespace tervale
