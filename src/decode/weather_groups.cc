#include "decode/weather_groups.h"

#include <array>
#include <cstddef>

#include "decode/integer_field.h"
#include "decode/selection.h"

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

void setIndicators(DayState& day, unsigned indicators) {
  for (std::size_t bit = 0; bit < std::size(kIndicatorFields); ++bit) {
    int32_t& indicator = day.*kIndicatorFields[bit];
    indicator = selected((indicators & (1u << bit)) != 0u, 1, indicator);
  }
}

// The rows of a table folded by code: the indicators each code sets always, and those it
// sets under each condition on the air temperature. Every row whose codes include the
// code and whose condition holds adds its indicators and no row ever clears one, so a
// group needs one look at its code's entry instead of a pass over the table.
struct CodeIndicators {
  unsigned always = 0;
  unsigned aboveFreezing = 0, atMostFreezing = 0;
  unsigned aboveMinusFive = 0, atMostPlusFive = 0;
};
using FoldedTable = std::array<CodeIndicators, kHighestCode + 1>;

template <std::size_t N>
constexpr FoldedTable fold(const WeatherRow (&table)[N]) {
  FoldedTable folded{};
  for (const WeatherRow& row : table) {
    for (int32_t code = row.firstCode; code <= row.lastCode; ++code) {
      CodeIndicators& entry = folded[static_cast<std::size_t>(code)];
      if (row.when == When::kAlways) entry.always |= row.indicators;
      if (row.when == When::kAbove && row.threshold == kFreezing) entry.aboveFreezing |= row.indicators;
      if (row.when == When::kAtMost && row.threshold == kFreezing) entry.atMostFreezing |= row.indicators;
      if (row.when == When::kAbove && row.threshold == kMinusFive) entry.aboveMinusFive |= row.indicators;
      if (row.when == When::kAtMost && row.threshold == kPlusFive) entry.atMostPlusFive |= row.indicators;
    }
  }
  return folded;
}

// Every row is one of the five kinds folded above.
template <std::size_t N>
constexpr bool foldsWhole(const WeatherRow (&table)[N]) {
  for (const WeatherRow& row : table) {
    const bool known = row.when == When::kAlways ||
                       (row.when == When::kAbove && (row.threshold == kFreezing || row.threshold == kMinusFive)) ||
                       (row.when == When::kAtMost && (row.threshold == kFreezing || row.threshold == kPlusFive));
    if (!known || row.firstCode < kLowestCode || row.lastCode > kHighestCode) return false;
  }
  return true;
}
static_assert(foldsWhole(kManualTable) && foldsWhole(kAutomatedTable));

constexpr FoldedTable kManualByCode = fold(kManualTable);
constexpr FoldedTable kAutomatedByCode = fold(kAutomatedTable);

void decodeWeatherCode(DayState& day, const char* body, int bodyColumn, const FoldedTable& byCode) {
  day.record.weatherCode = readIntegerField(body, 2, bodyColumn);
  if (day.record.weatherCode < kLowestCode || day.record.weatherCode > kHighestCode) return;
  day.weatherSeenFlag = true;
  const CodeIndicators& entry = byCode[static_cast<std::size_t>(day.record.weatherCode)];
  const int32_t air = day.record.airTempRaw;
  unsigned indicators = entry.always;
  indicators |= air > kFreezing ? entry.aboveFreezing : entry.atMostFreezing;
  if (air > kMinusFive) indicators |= entry.aboveMinusFive;
  if (air <= kPlusFive) indicators |= entry.atMostPlusFive;
  setIndicators(day, indicators);
}

}  // namespace

void decodePresentWeatherGroup(DayState& day, const char* body, int bodyColumn) {
  decodeWeatherCode(day, body, bodyColumn, kManualByCode);
}

void decodeAutomatedWeatherGroup(DayState& day, const char* body, int bodyColumn) {
  decodeWeatherCode(day, body, bodyColumn, kAutomatedByCode);
}

}  // namespace tervale
