// decode/extreme_groups.h: the snow depth (AJ1), extreme temperature (KA1, KA2),
// station pressure (MA1), supplementary wind (OA1-OA3) and gust (OC1) groups. Each
// decoder tests its value against plausibility bounds and stores it in internal units;
// a value that fails is dropped and the field keeps what it held. Reads airTempRaw
// (after decodeMandatorySection) and elevation of the current record.
#pragma once

#include "day/day_state.h"

namespace tervale {

/// AJ1: snowDepthRaw (cm) always; snowDepth (inches) when below 300 cm.
void decodeSnowDepthGroup(DayState& day, const char* body, int bodyColumn);

/// KA1, KA2: an "M" maximum or "N" minimum onto the raw scale, its difference from the
/// air temperature, and maxTemp or minTemp when within 25.0 degC on the right side of
/// it. Any other kind character: nothing is read or set.
void decodeExtremeTemperatureGroup(DayState& day, const char* body, int bodyColumn);

/// MA1: stationPressureRaw always; stationPressureMb when 600.0-1080.0 hPa, or set
/// missing when too low for the station's elevation.
void decodeStationPressureGroup(DayState& day, const char* body, int bodyColumn);

/// OA1, OA2, OA3 (`which` 1, 2 or 3): supplementaryWindKt from a wind of type 3-6 below
/// 80.0 m/s. OA1 also sets gustRaw; OA2 and OA3 must be faster than gustRaw (itself
/// below 800), and OA3 faster than an OA2 group earlier in the record.
void decodeSupplementaryWindGroup(DayState& day, const char* body, int bodyColumn, int which);
void decodeSupplementaryWindGroup1(DayState& day, const char* body, int bodyColumn);
void decodeSupplementaryWindGroup2(DayState& day, const char* body, int bodyColumn);
void decodeSupplementaryWindGroup3(DayState& day, const char* body, int bodyColumn);

/// OC1: gustRaw always; gustKt when below 80.0 m/s.
void decodeGustGroup(DayState& day, const char* body, int bodyColumn);

}  // namespace tervale
