// decode/extreme_groups.h: the snow depth (AJ1), extreme temperature (KA1, KA2),
// station pressure (MA1), supplementary wind (OA1-OA3) and gust (OC1) groups.
#pragma once

#include "run/day_state.h"

namespace tervale {

void decodeSnowDepthGroup(DayState& day, const char* body, int bodyColumn);
void decodeExtremeTemperatureGroup(DayState& day, const char* body, int bodyColumn);
void decodeStationPressureGroup(DayState& day, const char* body, int bodyColumn);
/// `which` is 1, 2 or 3 for OA1, OA2, OA3.
void decodeSupplementaryWindGroup(DayState& day, const char* body, int bodyColumn, int which);
void decodeSupplementaryWindGroup1(DayState& day, const char* body, int bodyColumn);
void decodeSupplementaryWindGroup2(DayState& day, const char* body, int bodyColumn);
void decodeSupplementaryWindGroup3(DayState& day, const char* body, int bodyColumn);
void decodeGustGroup(DayState& day, const char* body, int bodyColumn);

}  // namespace tervale
