// summary/max_min_temperature.h: settles the day's maximum and minimum temperature and
// their flags from the extreme-temperature groups (the running extremes that
// accumulateHour leaves in maxTemp and minTemp) and the highest and lowest hourly
// temperatures. Step 5 of summarizeDay: runs on the mean temperature as the means
// step formed it, before the mean may be rejected by the limits.
#pragma once

#include "day/day_state.h"

namespace tervale {

/// Fixes maxTemp and minTemp, or leaves them missing, and marks with "*" each one taken
/// from the hourly temperatures; a missing value always ends with a blank flag. The
/// practice-group-1 rules (deviation test, pairing) follow the finished day's own
/// station, dayStation, not the record that closed the day.
void settleMaxMinTemperatures(DayState& day);

/// Consistency of maxTemp and minTemp with each other and with meanTemp: a maximum not
/// above the minimum makes both missing, a maximum not above the mean or a minimum not
/// below it is missing, and so is one 30.0 or more away from the mean. A missing value
/// takes part with its sentinel, so a missing mean rejects every maximum and minimum.
/// Leaves maxAboveMean and meanAboveMin as formed for the test.
void checkMaxMinAgainstMean(DayState& day);

}  // namespace tervale
