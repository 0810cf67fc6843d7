// decode/integer_field.h: reads one fixed-column integer field in place. An optional
// sign as the first non-blank character, then decimal digits; blanks (the space
// character only) are ignored anywhere and a field of blanks reads 0. Anything else,
// a second sign, a sign after a digit or a sign with no digit, is a malformed field.
#pragma once

#include <cstdint>

#include "day/record_fault.h"

namespace tervale {

/// The general reading of a field by the rules above; readIntegerField's slow path.
inline int32_t readIntegerFieldByRule(const char* field, int width, int firstColumn) {
  int32_t value = 0;
  bool negative = false;
  bool signSeen = false;
  bool digitSeen = false;
  for (int i = 0; i < width; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    const unsigned digit = static_cast<unsigned>(c) - '0';
    if (digit < 10u) {
      value = value * 10 + static_cast<int32_t>(digit);
      digitSeen = true;
    } else if (c == ' ') {
      continue;
    } else if ((c == '+' || c == '-') && !signSeen && !digitSeen) {
      signSeen = true;
      negative = c == '-';
    } else {
      failMalformedField(firstColumn, firstColumn + width - 1, c);
    }
  }
  if (signSeen && !digitSeen) {
    for (int i = 0; i < width; ++i) {
      if (field[i] != ' ') failMalformedField(firstColumn, firstColumn + width - 1,
                                              static_cast<unsigned char>(field[i]));
    }
  }
  return negative ? -value : value;
}

/// Value of the `width` characters at `field`, whose first character stands in line
/// column `firstColumn`. Throws a RecordFault naming the columns and the offending
/// character when the field is malformed.
inline int32_t readIntegerField(const char* field, int width, int firstColumn) {
  // Nearly every field is digits, after a sign or not: read those without branching on
  // each character, and leave blanks and faults to the general reading.
  const bool sign = field[0] == '+' || field[0] == '-';
  uint32_t value = 0;  // unsigned: wraps harmlessly before a non-digit sends it to the rule
  unsigned notDigit = 0;
  for (int i = 0; i < width; ++i) {
    // A leading sign counts as a zero digit, so the loop has the field's fixed length.
    const unsigned char c = i == 0 && sign ? '0' : static_cast<unsigned char>(field[i]);
    const unsigned digit = static_cast<unsigned>(c) - '0';
    notDigit |= digit > 9u ? 1u : 0u;
    value = value * 10u + digit;
  }
  if (notDigit != 0 || (sign && width == 1)) return readIntegerFieldByRule(field, width, firstColumn);
  const auto magnitude = static_cast<int32_t>(value);
  return field[0] == '-' ? -magnitude : magnitude;
}

}  // namespace tervale
