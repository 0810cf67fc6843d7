#include "decode/mandatory_section.h"

#include "day/units.h"
#include "decode/integer_field.h"

namespace tervale {

namespace {

// Positions (0-based) of the integer fields of the section, by field: wind direction,
// wind speed, ceiling, visibility, air temperature, dew point, sea-level pressure. The
// two temperatures begin with a sign or a digit.
constexpr uint64_t kDigitPositions = fieldBits(0, 3) | fieldBits(5, 4) | fieldBits(10, 5) |
                                     fieldBits(18, 6) | fieldBits(28, 4) | fieldBits(34, 4) |
                                     fieldBits(39, 5);
constexpr int kAirTempSign = 27;
constexpr int kDewPointSign = 33;

// Every field digits, the temperatures after a sign or not: the case of nearly every
// record, read without a test per field.
bool plainDigits(const char* text) {
  const uint64_t digits = uint64_t{digitMask16(text)} | uint64_t{digitMask16(text + 16)} << 16 |
                          uint64_t{digitMask16(text + 29)} << 29;
  return (digits & kDigitPositions) == kDigitPositions && isDigitOrSign(text[kAirTempSign]) &&
         isDigitOrSign(text[kDewPointSign]);
}

}  // namespace

void decodeMandatorySection(DayState& day) {
  const char* text = day.mandatoryText;
  if (plainDigits(text)) {
    day.windSpeedRaw = digitsValue(text + 5, 4);
    day.visibilityRaw = digitsValue(text + 18, 6);
    day.airTempRaw = signedDigitsValue(text + 27, 5);
    day.dewPointRaw = signedDigitsValue(text + 33, 5);
    day.seaLevelPressureRaw = digitsValue(text + 39, 5);
  } else {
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
  }

  if (day.windSpeedRaw < 500) {
    day.windSpeedKt = units::knotsOfTenthsMps(day.windSpeedRaw);
  }
  if (day.visibilityRaw <= 160000) {
    day.visibilityMi = static_cast<float>(day.visibilityRaw) * units::kMilesPerMetre;
  }
  day.airTempRaw += kRawTempOffset;
  day.dewPointRaw += kRawTempOffset;
  if (day.airTempRaw >= 1850 && day.airTempRaw <= 3300) {
    day.tempF = units::fahrenheitOfTenthsCelsius(day.airTempRaw - kRawTempOffset);
  }
  if (day.dewPointRaw >= 1800 && day.dewPointRaw <= 3100) {
    day.dewPointF = units::fahrenheitOfTenthsCelsius(day.dewPointRaw - kRawTempOffset);
  }
  if (day.seaLevelPressureRaw >= 9000 && day.seaLevelPressureRaw <= 10800) {
    day.seaLevelPressureMb = static_cast<float>(day.seaLevelPressureRaw) * units::kHectopascalsPerTenth;
  }
}

}  // namespace tervale
