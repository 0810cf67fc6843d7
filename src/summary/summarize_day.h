// summary/summarize_day.h: the daily computation of a finished station-day, run once
// at every day boundary and at the end of the run, right before its daily line is
// written, and the rule of which summarized days are written.
// While it runs the current-record fields hold the closing record and the day
// identity fields the finished day.
#pragma once

#include "day/day_state.h"

namespace tervale {

/// Turns the day's sums, counts and extremes into its daily values, in fixed order.
void summarizeDay(DayState& day);

/// Step 1: the day results that every summary forms afresh start missing.
void startDaySummary(DayState& day);

/// True for a summarized day that gets a daily line: four hourly temperatures or more
/// and a mean temperature that the plausibility limits took.
bool dayQualifies(const DayState& day);

}  // namespace tervale
