// decode/additional_data.h: walks the current record's additional-data chain once and
// hands the groups the day needs to their decoders. Owns the group table: identifier,
// body length and decoder of every group the chain may hold. Reads variableLength and
// additionalText. Runs after decodeMandatorySection, before accumulateHour.
#pragma once

#include <cstdint>

#include "day/day_state.h"

namespace tervale {

/// A group decoder receives the group body; `bodyColumn` is the line column of the
/// body's first character, for the error message of a malformed field.
using GroupDecoder = void (*)(DayState& day, const char* body, int bodyColumn);

struct GroupRow {
  char identifier[4];
  int bodyLength;
  GroupDecoder decode;  // nullptr: the body is stepped over unread
};

/// Walks the chain: "ADD", then groups back to back. Ends at the first identifier the
/// table does not hold (in archive mode, the extended table), and at a group whose identifier or body does not fit within
/// the record's count, so only the record's own characters are ever read.
void scanAdditionalData(DayState& day);

/// The table row of a three-character identifier (exact match), or nullptr. With
/// `archive` the table also holds every other group of the record format.
const GroupRow* findGroup(const char* identifier, bool archive = false);

}  // namespace tervale
