// summary/daily_means.h: the daily means over at least four hourly values, the day's
// wind values (mean, highest sustained speed, gust) with their checks, and the final
// clearing of the counts of missing means. Steps 2, 4 and 10 of summarizeDay.
#pragma once

#include "day/day_state.h"

namespace tervale {

/// Each of the six means is its sum over its count when the count is at least 4.
void computeDailyMeans(DayState& day);

/// Chooses the gust and rejects maximum wind and gust that fail the day's checks.
void deriveDailyWinds(DayState& day);

/// Sets the count of every missing mean to 0, so it is written beside its mean as 0.
void clearCountsOfMissingMeans(DayState& day);

}  // namespace tervale
