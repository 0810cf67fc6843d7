// summary/accumulate_hour.h: folds the current record into the station-day: sums and
// counts of the six means under the one-observation-per-hour rule (a record counts
// when it has a temperature and its rounded hour differs from that of the last record
// that had one; each count stops at 24), the hourly temperature extremes, the running
// extremes of the extreme-temperature groups, the highest wind, gust and
// supplementary wind, and the day identity. Runs last for every accumulated record.
#pragma once

#include "day/day_state.h"

namespace tervale {

void accumulateHour(DayState& day);

}  // namespace tervale
