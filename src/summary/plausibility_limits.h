// summary/plausibility_limits.h: rejects a daily mean temperature, mean dew point or
// snow depth that is implausible for the station's latitude, the month, the elevation
// and the previous day. Owns the latitude/month limit tables of the mean temperature
// and the mean dew point, the snow-depth class limits and the previous day's snow
// depth. Steps 6, 7 and 8 of summarizeDay; a rejected value becomes its missing value.
#pragma once

#include <cstdint>

#include "day/day_state.h"

namespace tervale {

/// Step 6: `meanTemp` becomes 9999.9 when it lies outside the absolute limits or the
/// limits of `dayLatitude` in `dayMonth`; the refused mean is kept in `refusedMeanTemp`.
void applyMeanTemperatureLimits(DayState& day);

/// The limit of applyMeanTemperatureLimits that `meanTemp`, a mean it refused, lies
/// beyond at `latitude` in `month`: the lowest upper limit that holds there when the mean
/// is above it, otherwise the highest lower limit.
float brokenMeanTemperatureLimit(float meanTemp, int32_t latitude, int32_t month);

/// Step 7: `meanDewPoint` becomes 9999.9 when it exceeds `meanTemp` or lies outside the
/// absolute limits or the limits of `dayLatitude` in `dayMonth`.
void applyDewPointLimits(DayState& day);

/// Step 8: `snowDepth` becomes 999.9 when it is negative, zero, above the limit of its
/// class, too deep for the day's mean temperature, or changed too much since the
/// station's previous day; then keeps the day's depth for the station's next day.
void checkSnowDepth(DayState& day);

/// The day's snow-depth class, -1 to 4: higher for high latitudes, high stations and
/// the snow season; 0 for a station whose latitude is absent.
int32_t snowDepthClass(const DayState& day);

}  // namespace tervale
