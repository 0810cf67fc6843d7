// decode/additional_data.h: walks the current record's additional-data chain once and
// hands the groups the day needs to their decoders. Owns the group table: identifier,
// body length and kind (decoder) of every group the chain may hold. Reads variableLength and
// additionalText. Runs after decodeMandatorySection, before accumulateHour.
#pragma once

#include <cstdint>

#include "day/day_state.h"

namespace tervale {

/// What the scan does with a group: step over its body, or hand the body to one decoder.
enum class GroupKind : uint8_t {
  kSteppedOver,
  kPrecipitation,       // AA1-AA4
  kSnowDepth,           // AJ1
  kPresentWeather,      // MW1-MW7
  kAutomatedWeather,    // AW1
  kExtremeTemperature,  // KA1, KA2
  kStationPressure,     // MA1
  kSupplementaryWind1,  // OA1
  kSupplementaryWind2,  // OA2
  kSupplementaryWind3,  // OA3
  kGust,                // OC1
};

struct GroupRow {
  char identifier[4];
  int bodyLength;
  GroupKind kind;
};

/// Walks the chain: "ADD", then groups back to back. Ends at the first identifier the
/// table does not hold (in archive mode, the extended table), and at a group whose identifier or body does not fit within
/// the record's count, so only the record's own characters are ever read.
void scanAdditionalData(DayState& day);

/// The table row of a three-character identifier (exact match), or nullptr. With
/// `archive` the table also holds every other group of the record format.
const GroupRow* findGroup(const char* identifier, bool archive = false);

}  // namespace tervale
