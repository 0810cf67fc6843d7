#include "run/reporting_practice.h"

namespace tervale {

void classifyReportingPractice(DayState& day) {
  day.practiceGroup = 0;
  day.synopticHourKind = 0;
  day.precipPracticeFlag = 0;
  day.periodNinetyNineAsTwelveHour = 0;
}

}  // namespace tervale
