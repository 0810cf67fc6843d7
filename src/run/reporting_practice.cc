/*
 * Tests station numbers against fixed ranges, and sets four practice fields of the day state to
 * zero.
 */
#include "run/reporting_practice.h"

namespace tervale {

namespace {
// Both ends count: with 910000 to 912999, 912999 passes and 913000 fails.
bool within(int32_t value, int32_t low, int32_t high) { return low <= value && value <= high; }
}  // namespace

bool isPracticeGroupOneStation(int32_t station) {
  return within(station, 690000, 789999) || within(station, 910000, 912999) ||
         within(station, 994000, 994999);
}

bool isPracticeGroupFiveStation(int32_t station) { return within(station, 890000, 899999); }

void classifyReportingPractice(DayState& day) {
  // Overwritten whatever the station, so no earlier record's values remain.
  day.practiceGroup = 0;
  day.synopticHourKind = 0;
  day.precipPracticeFlag = 0;
  day.periodNinetyNineAsTwelveHour = 0;
}

}  // namespace tervale
