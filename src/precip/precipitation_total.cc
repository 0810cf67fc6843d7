#include "precip/precipitation_total.h"

#include <initializer_list>

#include "day/reporting_practice.h"

namespace tervale {

namespace {

// Source codes of the day total; codes 1-4 are the number of six-hour slots summed.
constexpr int32_t kOneTwelveHourCode = 5;
constexpr int32_t kTwoTwelveHourCode = 6;
constexpr int32_t kTwentyFourHourCode = 7;
constexpr int32_t kZeroFromSixHourCode = 8;     // 0 from one to three six-hour slots, wet day
constexpr int32_t kZeroFromTwelveHourCode = 9;  // 0 from one twelve-hour slot, wet day
constexpr int32_t kDryDayCode = 10;             // 0 in place of a missing total, dry day

// Any sum of one to four trace amounts lies in this range, bounds included.
constexpr float kLowestTraceSum = 0.0001f;
constexpr float kHighestTraceSum = 0.0004f;

// Twenty-four-hour amount against the previous day (inches, hours).
constexpr float kRepeatedAmountFloor = 2.0f;
constexpr float kRepeatedRatioLimit = 2.0f;
constexpr int32_t kRepeatedHourGapLimit = 3;

// Latitude zones by the lowest distance from the equator (degrees*100 + minutes), with
// the total (inches) from which a day's amount is implausible.
struct LatitudeZone {
  int32_t fromLatitude;
  float totalLimit;
};
constexpr LatitudeZone kLatitudeZones[] = {{6000, 8.0f}, {3000, 14.0f}, {0, 20.0f}};

// Large totals need weather that fits them (inches; dew points in degrees F).
constexpr float kTotalWithoutRainLimit = 8.0f;
constexpr float kTotalWithoutThunderLimit = 6.0f;
constexpr float kHumidDewPoint = 50.0f;
constexpr float kTotalOnDryAirLimit = 4.0f;
constexpr float kDryAirDewPoint = 20.0f;
constexpr float kTotalOnVeryDryAirLimit = 1.0f;
constexpr float kVeryDryAirDewPoint = -20.0f;
constexpr float kGroupFiveTotalLimit = 2.0f;
// Totals of twenty-four-hour depths 999 to 1003 tenths of a millimetre, a known fault.
constexpr float kNearThousandLow = 3.93f;
constexpr float kNearThousandHigh = 3.95f;

bool filled(float slot) { return slot != kMissingPrecip; }

struct SlotSum {
  float total;
  int32_t filledCount;
};

// Sum of the filled slots, formed in double precision and rounded once to single.
SlotSum sumFilled(std::initializer_list<float> slots) {
  double sum = 0.0;
  int32_t count = 0;
  for (const float slot : slots) {
    if (!filled(slot)) continue;
    sum += static_cast<double>(slot);
    count += 1;
  }
  return {static_cast<float>(sum), count};
}

void totalSixHourSlots(DayPrecipitation& precip) {
  const SlotSum sum = sumFilled({precip.precipSixHour1, precip.precipSixHour2,
                                 precip.precipSixHour3, precip.precipSixHour4});
  if (sum.filledCount == 0) return;
  precip.precipTotal = sum.total;
  precip.precipFlagCode = sum.filledCount;
}

void totalTwelveHourSlots(DayPrecipitation& precip) {
  const SlotSum sum = sumFilled({precip.precipTwelveHour1, precip.precipTwelveHour2});
  if (sum.filledCount == 0) return;
  precip.precipTotal = sum.total;
  precip.precipFlagCode = sum.filledCount == 2 ? kTwoTwelveHourCode : kOneTwelveHourCode;
}

// A station that reported a positive daily amount yesterday and none today had none.
void zeroWithoutDailyAmountAfterOne(DayPrecipitation& precip) {
  const float previous = precip.previousDayPrecipB;
  if (!filled(precip.twentyFourHourAmount) && previous > 0.0f && previous != kMissingPrecip) {
    precip.precipTotal = 0.0f;
    precip.precipFlagCode = kTwentyFourHourCode;
  }
}

// Refuses a twenty-four-hour amount that repeats the previous day's total: the same large
// or earlier-reported daily amount, or one of at most twice the previous total reported
// more than three hours earlier in the day than the previous day's report.
void refuseRepeatedDailyAmount(DayPrecipitation& precip) {
  float& amount = precip.twentyFourHourAmount;
  if (amount >= kRepeatedAmountFloor && amount == precip.previousDayPrecipB) amount = kMissingPrecip;
  if (amount >= kRepeatedAmountFloor && precip.previousDayPrecipA >= kRepeatedAmountFloor &&
      filled(precip.previousDayPrecipA)) {
    amount = kMissingPrecip;
  }
  if (amount > 0.0f && amount == precip.previousDayPrecipB &&
      precip.precipHourC < precip.previousPrecipHourC) {
    amount = kMissingPrecip;
  }
  if (precip.previousPrecipHourA != kNoHour) {
    precip.precipHourGap = precip.previousPrecipHourA - precip.precipHourC;
  }
  if (precip.previousPrecipHourB != kNoHour) {
    precip.precipHourGap = precip.previousPrecipHourB - precip.precipHourC;
  }
  const float previous = precip.previousDayPrecipA;
  if (filled(previous) && filled(amount) && previous > 0.0f && amount > 0.0f) {
    precip.precipRatio = amount / previous;
    if (precip.precipRatio <= kRepeatedRatioLimit && precip.precipHourGap > kRepeatedHourGapLimit) {
      amount = kMissingPrecip;
    }
  }
}

// A twenty-four-hour amount that stands becomes the total; a refused one leaves the
// six-hour or twelve-hour total in place.
void takeDailyAmount(DayPrecipitation& precip) {
  if (!filled(precip.twentyFourHourAmount)) return;
  refuseRepeatedDailyAmount(precip);
  if (!filled(precip.twentyFourHourAmount)) return;
  precip.precipTotal = precip.twentyFourHourAmount;
  precip.precipFlagCode = kTwentyFourHourCode;
}

void turnTracesIntoZero(DayPrecipitation& precip) {
  if (precip.precipTotal >= kLowestTraceSum && precip.precipTotal <= kHighestTraceSum) {
    precip.precipTotal = 0.0f;
    precip.traceDay = true;
  }
}

void setMissing(DayPrecipitation& precip) { precip.precipTotal = kMissingPrecip; }

bool wetDay(const DayState& day) {
  return day.rainIndicator == 1 || day.snowIndicator == 1 || day.hailIndicator == 1;
}

void applyLatitudeLimit(DayState& day) {
  for (const LatitudeZone& zone : kLatitudeZones) {
    if (day.dayLatitude < zone.fromLatitude && day.dayLatitude > -zone.fromLatitude) continue;
    if (day.precip.precipTotal >= zone.totalLimit) setMissing(day.precip);
    return;
  }
}

// A zero total of a day with rain, snow or hail reported, not made of traces.
void markZeroOnWetDay(DayState& day) {
  DayPrecipitation& precip = day.precip;
  if (!wetDay(day) || precip.precipTotal != 0.0f || precip.traceDay) return;
  if (precip.precipFlagCode >= 1 && precip.precipFlagCode <= 3) {
    precip.precipFlagCode = kZeroFromSixHourCode;
  }
  if (precip.precipFlagCode == kOneTwelveHourCode) precip.precipFlagCode = kZeroFromTwelveHourCode;
}

// A missing mean dew point (9999.9) passes every dew-point test.
void applyWeatherLimits(DayState& day) {
  DayPrecipitation& precip = day.precip;
  const float dewPoint = day.meanDewPoint;
  if (day.rainIndicator == 0 && precip.precipTotal >= kTotalWithoutRainLimit) setMissing(precip);
  if (day.thunderIndicator == 0 && dewPoint < kHumidDewPoint &&
      precip.precipTotal >= kTotalWithoutThunderLimit) {
    setMissing(precip);
  }
  if (dewPoint <= kDryAirDewPoint && precip.precipTotal >= kTotalOnDryAirLimit) setMissing(precip);
  if (dewPoint <= kVeryDryAirDewPoint && precip.precipTotal >= kTotalOnVeryDryAirLimit) {
    setMissing(precip);
  }
}

// A six-hour total of a practice-group-1 station is refused on a day without present
// weather or sea-level pressure. The finished day's own station decides, not the
// record that closed the day.
void refuseUnsupportedSixHourTotal(DayState& day) {
  DayPrecipitation& precip = day.precip;
  if (precip.precipFlagCode >= 1 && precip.precipFlagCode <= 4 &&
      isPracticeGroupOneStation(day.dayStation) && !day.weatherSeenFlag &&
      day.meanSeaLevelPressure == kMissingTemp) {
    setMissing(precip);
  }
}

void refuseNearThousandDepth(DayPrecipitation& precip) {
  if (precip.precipTotal > kNearThousandLow && precip.precipTotal < kNearThousandHigh &&
      precip.precipFlagCode == kTwentyFourHourCode) {
    setMissing(precip);
  }
}

// Judged by the finished day's own station, like the six-hour rule above.
void applyGroupFiveLimit(DayState& day) {
  if (isPracticeGroupFiveStation(day.dayStation) && day.precip.precipTotal >= kGroupFiveTotalLimit) {
    setMissing(day.precip);
  }
}

void zeroMissingOnDryDay(DayState& day) {
  DayPrecipitation& precip = day.precip;
  if (day.rainIndicator == 0 && day.snowIndicator == 0 && day.hailIndicator == 0 &&
      precip.precipTotal == kMissingPrecip) {
    precip.precipFlagCode = kDryDayCode;
    precip.precipTotal = 0.0f;
  }
}

bool carriesSixHourHour(int32_t code) {
  return (code >= 1 && code <= 4) || code == kZeroFromSixHourCode;
}

bool carriesTwelveHourHour(int32_t code) {
  return code == kOneTwelveHourCode || code == kTwoTwelveHourCode || code == kZeroFromTwelveHourCode;
}

}  // namespace

void formPrecipitationTotal(DayState& day) {
  DayPrecipitation& precip = day.precip;
  precip.precipFlagCode = 0;
  precip.traceDay = false;
  totalSixHourSlots(precip);
  totalTwelveHourSlots(precip);
  zeroWithoutDailyAmountAfterOne(precip);
  takeDailyAmount(precip);
  turnTracesIntoZero(precip);
}

void applyPrecipitationLimits(DayState& day) {
  applyLatitudeLimit(day);
  markZeroOnWetDay(day);
  applyWeatherLimits(day);
  refuseUnsupportedSixHourTotal(day);
  day.weatherSeenFlag = false;
  refuseNearThousandDepth(day.precip);
  applyGroupFiveLimit(day);
  zeroMissingOnDryDay(day);
  day.precip.previousDayPrecipA = kMissingPrecip;
  day.precip.previousDayPrecipB = kMissingPrecip;
}

void carryPrecipitationOver(DayState& day) {
  DayPrecipitation& precip = day.precip;
  const bool sameStation = sameStationAsDay(day);
  const int32_t code = precip.precipFlagCode;
  const bool daily = code == kTwentyFourHourCode;
  if (sameStation) (daily ? precip.previousDayPrecipB : precip.previousDayPrecipA) = precip.precipTotal;
  precip.previousPrecipHourC = sameStation && daily ? precip.precipHourC : kNoHour;
  precip.previousPrecipHourA = sameStation && carriesSixHourHour(code) ? precip.precipHourA : kNoHour;
  precip.previousPrecipHourB = sameStation && carriesTwelveHourHour(code) ? precip.precipHourB : kNoHour;
}

}  // namespace tervale
