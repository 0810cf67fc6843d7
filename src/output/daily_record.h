// output/daily_record.h: a written station-day as numbers: the identity, position,
// values, counts, flags and indicators that its CSV row shows, before any of it is text.
// The CSV row is composed from it, and a reader in the same process (the Python frame
// builder) receives it as its bytes (DailyFormat::record), so both see the same days and
// the same values. Values are in output units; whether one is missing is decided on the
// internal value, by each field's own placeholder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "day/day_state.h"

namespace tervale {

// Position fields as the control section marks them absent.
inline constexpr int32_t kAbsentLatitudeField = 99999;
inline constexpr int32_t kAbsentLongitudeField = 999999;
inline constexpr int32_t kAbsentElevationField = 9999;

/// The values of a daily record, in the order of the CSV columns.
enum DailyValue : int {
  kTempValue,
  kDewPointValue,
  kSeaLevelPressureValue,
  kStationPressureValue,
  kVisibilityValue,
  kWindSpeedValue,
  kMaxWindSpeedValue,
  kGustValue,
  kMaxTempValue,
  kMinTempValue,
  kPrecipValue,
  kSnowDepthValue,
  kDailyValueCount,
};

/// The six means that carry the count of the hours behind them; the first six values.
inline constexpr int kDailyCountCount = 6;

/// The six weather indicators, in the order of the CSV columns.
inline constexpr int kIndicatorCount = 6;

struct DailyRecord {
  int32_t station = 0, wban = 0;
  int32_t year = 0, month = 0, day = 0;
  int32_t latitudeThousandths = 0;   // kAbsentLatitudeField when absent
  int32_t longitudeThousandths = 0;  // kAbsentLongitudeField when absent
  int32_t elevation = 0;             // metres; kAbsentElevationField when absent
  float values[kDailyValueCount] = {};
  int32_t counts[kDailyCountCount] = {};
  int32_t indicators[kIndicatorCount] = {};  // fog, rain, snow, hail, thunder, tornado
  uint16_t missingValues = 0;  // bit i: values[i] is missing
  uint8_t maxTempFromHours = 0;  // 1 when the maximum was taken from the hourly temperatures
  uint8_t minTempFromHours = 0;
  char precipFlag = ' ';  // the source letter of the total, blank without one
  char unused[3] = {};    // the record has no padding: its bytes are all its own

  bool missing(int value) const { return (missingValues >> value & 1u) != 0; }
};

static_assert(std::is_trivially_copyable_v<DailyRecord> &&
              sizeof(DailyRecord) == 8 * 4 + (kDailyValueCount + kDailyCountCount + kIndicatorCount) * 4 + 8);

/// The record of the day in `day`, as finishDay writes it.
DailyRecord dailyRecord(const DayState& day);

/// Writes a station or WBAN number as the CSV row does: with leading zeros up to `width`
/// digits when it is not negative, in full otherwise. Returns its length (at most 11).
std::size_t writeIdentifier(char* out, int32_t value, int width);

}  // namespace tervale
