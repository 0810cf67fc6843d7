// output/fixed_decimal.h: numbers with one decimal place, exactly as printf's "%.1f"
// writes the double value of a float: the exact binary value rounded to tenths, ties to
// even, with the sign of a negative value that rounds to zero kept ("-0.0"). The daily
// line's fixed(w) columns, the CSV row's values and the number a reader of either text
// gets back (printedValue) all come from here, so that they agree to the last digit.
//
// The tenths are rounded in double precision, where value * 10 is exact: on x86-64 by
// the SSE2 conversion, which rounds by the current mode (to nearest, ties to even);
// elsewhere by adding and taking away 1.5 * 2^52 where doubles are evaluated in double
// precision (FLT_EVAL_METHOD 0), or by the library's nearbyint.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "output/column_edit.h"

namespace tervale {

/// Room that formatFixed needs.
inline constexpr std::size_t kFixedTextSize = 64;

/// Writes `value` as printf's "%.1f" writes its double value into `text` (at least
/// kFixedTextSize bytes), not terminated; returns its length.
std::size_t formatFixed(char* text, float value);

/// The number that formatFixed writes for `value`, as the double nearest to that
/// decimal: what a correctly rounding reader of the text gets (a negative value that
/// rounds to zero gives -0.0, as its text "-0.0" does).
double printedValue(float value);

/// Writes `value` as printf's "%.1f" writes its double value, right-justified in
/// `width` columns at `out`; a value that does not fit fills them with asterisks.
void putFixed(char* out, int width, float value);

/// putFixed in `Width` (5 or 6) columns, composed where it is called: the edit of the
/// daily line's value columns.
template <int Width>
void putFixedIn(char* out, float value);

namespace detail {

// The tenths of `value` (below 1e15 in magnitude) rounded to an integer, ties to even:
// value * 10 is exact in double, so this is the rounding that "%.1f" makes on the exact
// binary value.
#if defined(__SSE2__) && defined(__x86_64__)
inline long long roundedTenths(float value) {
  // The conversion rounds by the current mode, to nearest with ties to even; a value
  // with no such integer of 64 bits (too large, infinite, NaN) gives the lowest one.
  return _mm_cvtsd_si64(_mm_set_sd(static_cast<double>(value) * 10.0));
}

// The magnitude of the rounded tenths of `value`; at least 2^62 for a value of 1e15 or
// more in magnitude, an infinity or NaN.
inline uint64_t tenthsMagnitude(float value) {
  const long long tenths = roundedTenths(value);
  return tenths < 0 ? 0u - static_cast<uint64_t>(tenths) : static_cast<uint64_t>(tenths);
}
#else
// Rounds `x` to an integer, ties to even, as nearbyint does in the default rounding mode:
// adding and taking away 1.5 * 2^52 leaves no bits below the units. Exact for |x| < 2^51,
// where doubles are evaluated in double precision (FLT_EVAL_METHOD 0, as on x86-64 and
// 64-bit ARM); otherwise, or for larger values, the library's nearbyint.
inline double roundToEven(double x) {
#if FLT_EVAL_METHOD == 0
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  if (std::fabs(x) < 2251799813685248.0) {       // 2^51
    volatile double shifted = x + kShift;  // kept apart, so that nothing folds the sum away
    return shifted - kShift;
  }
#endif
  return std::nearbyint(x);
}

inline long long roundedTenths(float value) {
  return static_cast<long long>(roundToEven(static_cast<double>(value) * 10.0));
}

inline uint64_t tenthsMagnitude(float value) {
  if (!(std::fabs(value) < 1.0e15f)) return uint64_t{1} << 62;
  const long long tenths = roundedTenths(value);
  return static_cast<uint64_t>(tenths < 0 ? -tenths : tenths);
}
#endif

// How the four columns before the point are finished, by the number of leading zeros
// (0-3) and the sign: the columns kept as digits, and what the others become, blanks
// with the sign in the last of them for a negative value.
struct LeadingColumns {
  unsigned char keep[4];
  unsigned char fill[4];
};

struct LeadingColumnTable {
  LeadingColumns byLead[4][2];  // [leading zeros][negative]
};

constexpr LeadingColumnTable leadingColumnTable() {
  LeadingColumnTable table{};
  for (int lead = 0; lead < 4; ++lead) {
    for (int negative = 0; negative < 2; ++negative) {
      LeadingColumns& columns = table.byLead[lead][negative];
      for (int column = 0; column < 4; ++column) {
        columns.keep[column] = column < lead ? 0x00 : 0xff;
        columns.fill[column] = column < lead ? ' ' : 0x00;
      }
      if (negative == 1 && lead > 0) columns.fill[lead - 1] = '-';
    }
  }
  return table;
}

inline constexpr LeadingColumnTable kLeadingColumns = leadingColumnTable();

inline uint32_t loadWord(const void* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline uint16_t loadPair(const PairTable& table, uint32_t pair) {
  uint16_t digits;
  std::memcpy(&digits, table.text + 2 * pair, sizeof digits);
  return digits;
}

// The word whose bytes in memory are those of `first`, then those of `second`.
inline uint32_t joinPairs(uint16_t first, uint16_t second) {
  if constexpr (std::endian::native == std::endian::little) return first | uint32_t{second} << 16;
  return uint32_t{first} << 16 | second;
}

// The last three bytes in memory of `word`, as the first three of the result.
inline uint32_t afterFirstByte(uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) return word >> 8;
  return word << 8;
}

// The number of leading zeros of four digit columns (at most 3: the units always show).
inline int leadingZeros(uint32_t digits) {
  const uint32_t zeroColumns = digits ^ 0x30303030u;  // a digit '0' becomes a zero byte
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(zeroColumns | 0xff000000u) / 8;
  }
  return std::countl_zero(zeroColumns | 0xffu) / 8;
}

// The fixed edit of any value: its "%.1f" text right-justified, or asterisks. Out of
// line, so that the common edit stays small where it is written.
[[gnu::noinline]] void putGeneralFixed(char* out, int width, float value);

}  // namespace detail

// A value that fits is composed in a register without a branch on its digits: the four
// columns before the point hold the whole units with leading zeros, then the leading
// zeros become blanks and the blank just before the first digit the sign. Any other
// value (too wide for the columns, infinite, NaN) takes the general edit.
template <int Width>
inline void putFixedIn(char* out, float value) {
  static_assert(Width == 5 || Width == 6);
  const uint64_t magnitude = detail::tenthsMagnitude(value);
  const uint64_t whole = magnitude / 10u;
  const bool negative = std::signbit(value);  // a negative value that rounds to zero keeps its sign
  // Columns before the point: Width - 2, one of them for the sign of a negative value.
  constexpr uint64_t kWidest = Width == 6 ? 10000u : 1000u;
  if (whole >= (negative ? kWidest / 10u : kWidest)) return detail::putGeneralFixed(out, Width, value);
  const auto units = static_cast<uint32_t>(whole);
  const uint32_t digits =
      detail::joinPairs(detail::loadPair(kDigitPairs, units / 100u), detail::loadPair(kDigitPairs, units % 100u));
  const detail::LeadingColumns& finish = detail::kLeadingColumns.byLead[detail::leadingZeros(digits)][negative ? 1 : 0];
  const uint32_t columns = (digits & detail::loadWord(finish.keep)) | detail::loadWord(finish.fill);
  if constexpr (Width == 6) {
    std::memcpy(out, &columns, 4);
  } else {
    const uint32_t last = detail::afterFirstByte(columns);
    std::memcpy(out, &last, 3);
  }
  out[Width - 2] = '.';
  out[Width - 1] = static_cast<char>('0' + magnitude % 10u);
}

}  // namespace tervale
