#include "precip/precipitation_slots.h"

#include "day/units.h"

namespace tervale {

namespace {

constexpr float kTraceAmount = 0.0001f;  // filed for a reported trace
constexpr int32_t kTraceCondition = 2;

// Highest valid depth of each period, tenths of a millimetre; 0 is the lowest.
constexpr int32_t kMaxSixHourDepth = 2000;
constexpr int32_t kMaxTwelveHourDepth = 3000;
constexpr int32_t kMaxTwentyFourHourDepth = 5000;

constexpr int32_t kCountingPracticeGroup = 1;       // counts its six-hour groups per synoptic hour
constexpr int32_t kNoDailyAmountPracticeGroup = 3;  // ignores twenty-four-hour groups

// The two period characters as one number, so a period is matched without a string
// comparison.
constexpr int periodCode(char first, char second) {
  return static_cast<unsigned char>(first) << 8 | static_cast<unsigned char>(second);
}
constexpr int kSixHourPeriod = periodCode('0', '6');
constexpr int kTwelveHourPeriod = periodCode('1', '2');
constexpr int kUnstatedPeriod = periodCode('9', '9');
constexpr int kTwentyFourHourPeriod = periodCode('2', '4');

// The six-hour slots by index 0-3, and the counts by hour / 6 for hours 0, 6, 12, 18, 24.
constexpr float DayPrecipitation::*kSixHourSlots[] = {
    &DayPrecipitation::precipSixHour1, &DayPrecipitation::precipSixHour2,
    &DayPrecipitation::precipSixHour3, &DayPrecipitation::precipSixHour4};
constexpr bool DayPrecipitation::*kSixHourTaken[] = {
    &DayPrecipitation::sixHourTakenAt00, &DayPrecipitation::sixHourTakenAt06,
    &DayPrecipitation::sixHourTakenAt12, &DayPrecipitation::sixHourTakenAt18,
    &DayPrecipitation::sixHourTakenAt24};

bool depthWithin(int32_t depth, int32_t maxDepth) { return 0 <= depth && depth <= maxDepth; }

float inches(int32_t depth) { return static_cast<float>(depth) / units::kTenthsMmPerInch; }

// Files the six-hour amount being filed, observed at the rounded `hour`. It goes to the
// slot of the quarter of the day it is observed in (hours 0-5, 6-11, 12-17, 18-23), or
// one slot lower while that one is still empty. At hour 24 it goes to the fourth slot
// while that is empty; once it is filled, the first slot takes the amount unless it
// holds a non-zero value at least as large. Hours outside 0-24 file nothing.
void placeSixHourAmount(int32_t hour, DayPrecipitation& precip) {
  const float amount = precip.sixHourAmount;
  if (hour < 0 || hour > 24) return;
  if (hour == 24) {
    if (precip.precipSixHour4 == kMissingPrecip) {
      precip.precipSixHour4 = amount;
      return;
    }
    // One decision on the first slot as it stands: once it takes the amount, neither
    // "empty" nor "below the amount" can hold of it any more, since an amount (at most
    // 2000/254 inch, or a trace) is never the empty mark.
    const float first = precip.precipSixHour1;
    if (first == 0.0f || first == kMissingPrecip || amount > first) precip.precipSixHour1 = amount;
    return;
  }
  // The slot is chosen by index rather than by branches: the quarter and the state of
  // the slot below follow the data.
  const int quarter = hour / 6;
  const int below = quarter > 0 ? quarter - 1 : 0;
  const bool belowEmpty = quarter > 0 && precip.*kSixHourSlots[below] == kMissingPrecip;
  precip.*kSixHourSlots[quarter - (belowEmpty ? 1 : 0)] = amount;
}

// Practice group 1 reports at the synoptic hours 0, 6, 12, 18 and 24 only, and only its
// first six-hour group handled at each of those hours on a day counts; an hour-0 report
// also repeats what the previous day's hour-24 report gave, and files nothing then. The
// hour counts as handled either way. Groups of other hours file nothing.
void placeSynopticSixHourAmount(int32_t hour, DayPrecipitation& precip) {
  if (hour < 0 || hour > 24 || hour % 6 != 0) return;
  bool& taken = precip.*kSixHourTaken[hour / 6];
  const bool repeatsPreviousDay = hour == 0 && precip.previousPrecipHourA == 24;
  if (!taken && !repeatsPreviousDay) placeSixHourAmount(hour, precip);
  taken = true;
}

// Practice group 1 files by the synoptic hours, every other group by the quarter of the day.
void placeAmount(bool synopticHoursOnly, int32_t hour, DayPrecipitation& precip) {
  if (synopticHoursOnly) {
    placeSynopticSixHourAmount(hour, precip);
  } else {
    placeSixHourAmount(hour, precip);
  }
}

void fileSixHourGroup(const PrecipitationGroup& group, DayPrecipitation& precip) {
  const bool synopticHoursOnly = group.practiceGroup == kCountingPracticeGroup;
  precip.sixHourDepthRaw = precip.precipDepthRaw;
  if (depthWithin(precip.sixHourDepthRaw, kMaxSixHourDepth)) {
    precip.sixHourAmount = inches(precip.sixHourDepthRaw);
    if (precip.sixHourAmount > 0.0f) precip.precipHourA = group.obsHour;
    placeAmount(synopticHoursOnly, group.obsHour, precip);
  }
  // A trace is filed after the measured amount, on the slots and counts as it left them.
  if (group.condition == kTraceCondition) {
    precip.sixHourAmount = kTraceAmount;
    placeAmount(synopticHoursOnly, group.obsHour, precip);
  }
}

void fileTwelveHourAmount(int32_t hour, DayPrecipitation& precip) {
  if (0 <= hour && hour <= 11) precip.precipTwelveHour1 = precip.twelveHourAmount;
  if (12 <= hour && hour <= 24) precip.precipTwelveHour2 = precip.twelveHourAmount;
}

// A "12" group, or a "99" group taken as twelve hours.
void fileTwelveHourGroup(const PrecipitationGroup& group, DayPrecipitation& precip) {
  precip.twelveHourDepthRaw = precip.precipDepthRaw;
  if (depthWithin(precip.twelveHourDepthRaw, kMaxTwelveHourDepth)) {
    precip.twelveHourAmount = inches(precip.twelveHourDepthRaw);
    if (precip.twelveHourAmount > 0.0f) precip.precipHourB = group.obsHour;
    fileTwelveHourAmount(group.obsHour, precip);
  }
  if (group.condition == kTraceCondition) {
    precip.twelveHourAmount = kTraceAmount;
    fileTwelveHourAmount(group.obsHour, precip);
  }
}

// A later twenty-four-hour group of the day replaces an earlier one, whatever the amounts.
void fileTwentyFourHourGroup(const PrecipitationGroup& group, DayPrecipitation& precip) {
  precip.twentyFourHourDepthRaw = precip.precipDepthRaw;
  if (depthWithin(precip.twentyFourHourDepthRaw, kMaxTwentyFourHourDepth)) {
    precip.twentyFourHourAmount = inches(precip.twentyFourHourDepthRaw);
    precip.precipHourC = group.obsHour;
  }
  if (group.condition == kTraceCondition) {
    precip.twentyFourHourAmount = kTraceAmount;
    precip.precipHourC = group.obsHour;
  }
}

}  // namespace

void placePrecipitationGroup(const PrecipitationGroup& group, DayPrecipitation& precip) {
  switch (periodCode(group.period[0], group.period[1])) {
    case kSixHourPeriod:
      if (group.precipPracticeFlag != 1) fileSixHourGroup(group, precip);
      break;
    case kTwelveHourPeriod:
      precip.twelveHourGroupSeen = true;
      fileTwelveHourGroup(group, precip);
      break;
    case kUnstatedPeriod:
      // Once a "12" group was met today, "99" groups are not taken as twelve hours.
      if (group.periodNinetyNineAsTwelveHour == 1 && !precip.twelveHourGroupSeen) {
        fileTwelveHourGroup(group, precip);
      }
      break;
    case kTwentyFourHourPeriod:
      if (group.practiceGroup != kNoDailyAmountPracticeGroup) fileTwentyFourHourGroup(group, precip);
      break;
    default:
      break;  // any other period text, " 6" and "6 " among them, has no effect
  }
}

}  // namespace tervale
