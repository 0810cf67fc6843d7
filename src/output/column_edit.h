// output/column_edit.h: the pieces every edit of a fixed column is made of: asterisks
// for a value that does not fit, right-justification, digits written from the right,
// and the digits of 0-99 two columns at a time. Shared by the fixed-decimal edit
// (output/fixed_decimal.h) and the integer edits of the daily line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tervale {

/// Fills `width` columns at `out` with asterisks: the mark of a value that does not fit.
inline void fillStars(char* out, int width) { std::memset(out, '*', static_cast<std::size_t>(width)); }

/// Writes the digits of `magnitude` ending just before `end`; returns the first one.
inline char* digitsBefore(char* end, unsigned long long magnitude) {
  do {
    *--end = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0u);
  return end;
}

/// Right-justifies the text [first, end) in `width` columns at `out`, blank-filled, or
/// fills them with asterisks when it is longer.
inline void putJustified(char* out, int width, const char* first, const char* end) {
  const std::size_t n = static_cast<std::size_t>(end - first);
  const std::size_t w = static_cast<std::size_t>(width);
  if (n > w) return fillStars(out, width);
  std::memset(out, ' ', w - n);
  std::memcpy(out + (w - n), first, n);
}

/// The two columns of each number 0-99: pair i at text[2 * i], its tens digit first, or
/// the given character in place of a leading zero.
struct PairTable {
  char text[200];
};

constexpr PairTable pairTable(char leadingZero) {
  PairTable table{};
  for (int i = 0; i < 100; ++i) {
    table.text[2 * i] = i < 10 ? leadingZero : static_cast<char>('0' + i / 10);
    table.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return table;
}

/// "00" to "99".
inline constexpr PairTable kDigitPairs = pairTable('0');

/// Writes pair `pair` (0-99) of `table` at `out`.
inline void putPair(char* out, const PairTable& table, uint32_t pair) { std::memcpy(out, table.text + 2 * pair, 2); }

}  // namespace tervale
