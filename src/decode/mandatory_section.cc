#include "decode/mandatory_section.h"

#include <cstddef>
#include <cstdint>

#include "day/units.h"
#include "decode/integer_field.h"
#include "decode/record_layout.h"

namespace tervale {

namespace {

constexpr std::size_t at(const RecordField& field) { return field.offsetIn(kMandatorySection); }
constexpr uint64_t digitsOf(const RecordField& field) { return fieldBits(static_cast<int>(at(field)), field.width); }
// The air temperature and the dew point begin with a sign or a digit.
constexpr uint64_t digitsAfterSign(const RecordField& field) {
  return fieldBits(static_cast<int>(at(field)) + 1, field.width - 1);
}

// Positions (within the section) of the digits of every integer field: wind direction,
// wind speed, ceiling, visibility, air temperature, dew point, sea-level pressure.
constexpr uint64_t kDigitPositions = digitsOf(kWindDirection) | digitsOf(kWindSpeed) | digitsOf(kCeiling) |
                                     digitsOf(kVisibility) | digitsAfterSign(kAirTemp) |
                                     digitsAfterSign(kDewPoint) | digitsOf(kSeaLevelPressure);

// The section's characters are tested sixteen at a time, the last sixteen overlapping
// the second.
constexpr std::size_t kLastSixteen = static_cast<std::size_t>(kMandatorySection.width) - 16;
static_assert(kLastSixteen > 16 && kLastSixteen <= 32);

// Every field digits, the temperatures after a sign or not: the case of nearly every
// record, read without a test per field.
bool plainDigits(const char* text) {
  const uint64_t digits = uint64_t{digitMask16(text)} | uint64_t{digitMask16(text + 16)} << 16 |
                          uint64_t{digitMask16(text + kLastSixteen)} << kLastSixteen;
  return (digits & kDigitPositions) == kDigitPositions && isDigitOrSign(text[at(kAirTemp)]) &&
         isDigitOrSign(text[at(kDewPoint)]);
}

}  // namespace

void decodeMandatorySection(DayState& day) {
  const char* text = day.record.mandatoryText;
  if (plainDigits(text)) {
    day.record.windSpeedRaw = digitsValue(text + at(kWindSpeed), kWindSpeed.width);
    day.record.visibilityRaw = digitsValue(text + at(kVisibility), kVisibility.width);
    day.record.airTempRaw = signedDigitsValue(text + at(kAirTemp), kAirTemp.width);
    day.record.dewPointRaw = signedDigitsValue(text + at(kDewPoint), kDewPoint.width);
    day.record.seaLevelPressureRaw = digitsValue(text + at(kSeaLevelPressure), kSeaLevelPressure.width);
  } else {
    // Wind direction and ceiling height are not used, but a malformed one ends the run
    // like any other field.
    readIntegerField(text, kMandatorySection, kWindDirection);
    day.record.windSpeedRaw = readIntegerField(text, kMandatorySection, kWindSpeed);
    readIntegerField(text, kMandatorySection, kCeiling);
    day.record.visibilityRaw = readIntegerField(text, kMandatorySection, kVisibility);
    day.record.airTempRaw = readIntegerField(text, kMandatorySection, kAirTemp);
    day.record.dewPointRaw = readIntegerField(text, kMandatorySection, kDewPoint);
    day.record.seaLevelPressureRaw = readIntegerField(text, kMandatorySection, kSeaLevelPressure);
  }

  if (day.record.windSpeedRaw < 500) {
    day.record.windSpeedKt = units::knotsOfTenthsMps(day.record.windSpeedRaw);
  }
  if (day.record.visibilityRaw <= 160000) {
    day.record.visibilityMi = static_cast<float>(day.record.visibilityRaw) * units::kMilesPerMetre;
  }
  day.record.airTempRaw += kRawTempOffset;
  day.record.dewPointRaw += kRawTempOffset;
  if (day.record.airTempRaw >= 1850 && day.record.airTempRaw <= 3300) {
    day.record.tempF = units::fahrenheitOfTenthsCelsius(day.record.airTempRaw - kRawTempOffset);
  }
  if (day.record.dewPointRaw >= 1800 && day.record.dewPointRaw <= 3100) {
    day.record.dewPointF = units::fahrenheitOfTenthsCelsius(day.record.dewPointRaw - kRawTempOffset);
  }
  if (day.record.seaLevelPressureRaw >= 9000 && day.record.seaLevelPressureRaw <= 10800) {
    day.record.seaLevelPressureMb = static_cast<float>(day.record.seaLevelPressureRaw) * units::kHectopascalsPerTenth;
  }
}

}  // namespace tervale
