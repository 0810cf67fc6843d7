#include "decode/weather_groups.h"

#include <cstddef>
#include <span>

#include "decode/integer_field.h"

namespace tervale {

namespace {

// The six day indicators, one bit each, in the order of the daily line.
constexpr unsigned kFog = 1u << 0;
constexpr unsigned kRain = 1u << 1;
constexpr unsigned kSnow = 1u << 2;
constexpr unsigned kHail = 1u << 3;
constexpr unsigned kThunder = 1u << 4;
constexpr unsigned kTornado = 1u << 5;

constexpr int32_t DayState::*kIndicatorFields[] = {
    &DayState::fogIndicator,  &DayState::rainIndicator,    &DayState::snowIndicator,
    &DayState::hailIndicator, &DayState::thunderIndicator, &DayState::tornadoIndicator,
};

// Air temperature thresholds on the raw scale, tenths of degC plus 2732. A missing air
// temperature (12731) lies above all three.
constexpr int32_t kMinusFive = 2682;
constexpr int32_t kFreezing = 2732;
constexpr int32_t kPlusFive = 2782;

enum class When { kAlways, kAbove, kAtMost };  // how airTempRaw compares with the threshold

// Codes firstCode..lastCode set `indicators` when the air temperature condition holds.
struct WeatherRow {
  int32_t firstCode;
  int32_t lastCode;
  unsigned indicators;
  When when = When::kAlways;
  int32_t threshold = 0;
};

constexpr WeatherRow warm(int32_t first, int32_t last, unsigned indicators) {
  return {first, last, indicators, When::kAbove, kFreezing};
}
constexpr WeatherRow cold(int32_t first, int32_t last, unsigned indicators) {
  return {first, last, indicators, When::kAtMost, kFreezing};
}
constexpr WeatherRow aboveMinusFive(int32_t first, int32_t last, unsigned indicators) {
  return {first, last, indicators, When::kAbove, kMinusFive};
}
constexpr WeatherRow atMostPlusFive(int32_t first, int32_t last, unsigned indicators) {
  return {first, last, indicators, When::kAtMost, kPlusFive};
}

// Manual present weather. Codes no row names (0-16, 18, 30-39, 76) set no indicator.
constexpr WeatherRow kManualTable[] = {
    {17, 17, kThunder},
    {19, 19, kTornado},
    {20, 21, kRain},
    {22, 22, kSnow},
    {23, 23, kRain | kSnow},
    {24, 25, kRain},
    {26, 26, kSnow},
    warm(26, 26, kRain),
    {27, 27, kRain | kHail},
    {28, 28, kFog},
    {29, 29, kThunder},
    {40, 49, kFog},
    {50, 69, kRain},
    {70, 75, kSnow},
    {77, 79, kSnow},
    {80, 84, kRain},
    {85, 88, kSnow},
    {89, 90, kRain | kHail},
    {91, 92, kRain | kThunder},
    {93, 94, kSnow | kThunder},
    warm(93, 94, kRain),
    {95, 95, kThunder},
    {97, 98, kThunder},
    {96, 96, kThunder | kHail},
    {99, 99, kThunder | kHail},
    warm(95, 99, kRain),
    cold(95, 99, kSnow),
};

// Automated present weather. Codes no row names (0-19, 27-29, 36-39, 49, 69, 77-79,
// 88, 89, 97, 98) set no indicator.
constexpr WeatherRow kAutomatedTable[] = {
    {20, 20, kFog},
    warm(21, 22, kRain),
    cold(21, 22, kSnow),
    aboveMinusFive(23, 23, kRain),
    aboveMinusFive(25, 25, kRain),
    atMostPlusFive(24, 24, kSnow),
    {26, 26, kThunder},
    aboveMinusFive(26, 26, kRain),
    {30, 35, kFog},
    warm(40, 42, kRain),
    cold(40, 42, kSnow),
    aboveMinusFive(43, 44, kRain),
    aboveMinusFive(47, 48, kRain),
    atMostPlusFive(45, 46, kSnow),
    aboveMinusFive(50, 66, kRain),
    aboveMinusFive(67, 68, kRain),
    atMostPlusFive(67, 68, kSnow),
    atMostPlusFive(70, 76, kSnow),
    aboveMinusFive(80, 84, kRain),
    warm(85, 87, kRain),
    cold(85, 87, kSnow),
    {90, 90, kThunder},
    aboveMinusFive(90, 90, kRain),
    {91, 91, kThunder},
    {94, 94, kThunder},
    {92, 92, kThunder},
    {95, 95, kThunder},
    warm(92, 92, kRain),
    warm(95, 95, kRain),
    cold(92, 92, kSnow),
    cold(95, 95, kSnow),
    {93, 93, kThunder | kHail},
    {96, 96, kThunder | kHail},
    aboveMinusFive(93, 93, kRain),
    aboveMinusFive(96, 96, kRain),
    warm(99, 99, kTornado),
};

constexpr int32_t kLowestCode = 0;
constexpr int32_t kHighestCode = 99;

bool applies(const WeatherRow& row, int32_t code, int32_t airTempRaw) {
  if (code < row.firstCode || code > row.lastCode) return false;
  switch (row.when) {
    case When::kAbove:
      return airTempRaw > row.threshold;
    case When::kAtMost:
      return airTempRaw <= row.threshold;
    case When::kAlways:
      break;
  }
  return true;
}

void setIndicators(DayState& day, unsigned indicators) {
  for (std::size_t bit = 0; bit < std::size(kIndicatorFields); ++bit) {
    if ((indicators & (1u << bit)) != 0u) day.*kIndicatorFields[bit] = 1;
  }
}

// Every row whose codes include the code and whose condition holds adds its
// indicators; no row ever clears one.
void decodeWeatherCode(DayState& day, const char* body, int bodyColumn,
                       std::span<const WeatherRow> table) {
  day.weatherCode = readIntegerField(body, 2, bodyColumn);
  if (day.weatherCode < kLowestCode || day.weatherCode > kHighestCode) return;
  day.weatherSeenFlag = 1;
  for (const WeatherRow& row : table) {
    if (applies(row, day.weatherCode, day.airTempRaw)) setIndicators(day, row.indicators);
  }
}

}  // namespace

void decodePresentWeatherGroup(DayState& day, const char* body, int bodyColumn) {
  decodeWeatherCode(day, body, bodyColumn, kManualTable);
}

void decodeAutomatedWeatherGroup(DayState& day, const char* body, int bodyColumn) {
  decodeWeatherCode(day, body, bodyColumn, kAutomatedTable);
}

}  // namespace tervale
