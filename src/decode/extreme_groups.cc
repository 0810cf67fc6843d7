#include "decode/extreme_groups.h"

namespace tervale {

void decodeSnowDepthGroup(DayState& /*day*/, const char* /*body*/, int /*bodyColumn*/) {}
void decodeExtremeTemperatureGroup(DayState& /*day*/, const char* /*body*/, int /*bodyColumn*/) {}
void decodeStationPressureGroup(DayState& /*day*/, const char* /*body*/, int /*bodyColumn*/) {}
void decodeSupplementaryWindGroup(DayState& /*day*/, const char* /*body*/, int /*bodyColumn*/,
                                  int /*which*/) {}
void decodeSupplementaryWindGroup1(DayState& day, const char* body, int bodyColumn) {
  decodeSupplementaryWindGroup(day, body, bodyColumn, 1);
}
void decodeSupplementaryWindGroup2(DayState& day, const char* body, int bodyColumn) {
  decodeSupplementaryWindGroup(day, body, bodyColumn, 2);
}
void decodeSupplementaryWindGroup3(DayState& day, const char* body, int bodyColumn) {
  decodeSupplementaryWindGroup(day, body, bodyColumn, 3);
}
void decodeGustGroup(DayState& /*day*/, const char* /*body*/, int /*bodyColumn*/) {}

}  // namespace tervale
