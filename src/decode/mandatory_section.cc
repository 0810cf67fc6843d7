#include "decode/mandatory_section.h"

#include "decode/integer_field.h"

namespace tervale {

namespace {
constexpr float kKnotsPerTenthMps = 0.19425f;
constexpr float kMilesPerMetre = 0.0006214f;
constexpr float kFahrenheitPerTenthC = 0.18f;
constexpr float kTenthsToUnits = 0.1f;
}  // namespace

void decodeMandatorySection(DayState& day) {
  const char* text = day.mandatoryText;
  // Line column of mandatory position p is p + 60.
  // Wind direction and ceiling height are not used, but a malformed one ends the run
  // like any other field.
  readIntegerField(text + 0, 3, 61);
  day.windSpeedRaw = readIntegerField(text + 5, 4, 66);
  readIntegerField(text + 10, 5, 71);
  day.visibilityRaw = readIntegerField(text + 18, 6, 79);
  day.airTempRaw = readIntegerField(text + 27, 5, 88);
  day.dewPointRaw = readIntegerField(text + 33, 5, 94);
  day.seaLevelPressureRaw = readIntegerField(text + 39, 5, 100);

  if (day.windSpeedRaw < 500) {
    day.windSpeedKt = static_cast<float>(day.windSpeedRaw) * kKnotsPerTenthMps;
  }
  if (day.visibilityRaw <= 160000) {
    day.visibilityMi = static_cast<float>(day.visibilityRaw) * kMilesPerMetre;
  }
  day.airTempRaw += kRawTempOffset;
  day.dewPointRaw += kRawTempOffset;
  if (day.airTempRaw >= 1850 && day.airTempRaw <= 3300) {
    day.tempF = static_cast<float>(day.airTempRaw - kRawTempOffset) * kFahrenheitPerTenthC + 32.0f;
  }
  if (day.dewPointRaw >= 1800 && day.dewPointRaw <= 3100) {
    day.dewPointF = static_cast<float>(day.dewPointRaw - kRawTempOffset) * kFahrenheitPerTenthC + 32.0f;
  }
  if (day.seaLevelPressureRaw >= 9000 && day.seaLevelPressureRaw <= 10800) {
    day.seaLevelPressureMb = static_cast<float>(day.seaLevelPressureRaw) * kTenthsToUnits;
  }
}

}  // namespace tervale
