#include "output/fixed_decimal.h"

#include <algorithm>
#include <cstdio>

namespace tervale {

namespace {

// The "%.1f" text of a finite `value` below 1e15 in magnitude, written so that it ends
// just before `end`; returns its first character.
char* fixedTextBefore(char* end, float value) {
  const long long tenths = detail::roundedTenths(value);
  const auto magnitude = static_cast<unsigned long long>(tenths < 0 ? -tenths : tenths);
  char* first = end;
  *--first = static_cast<char>('0' + magnitude % 10u);
  *--first = '.';
  first = digitsBefore(first, magnitude / 10u);
  if (std::signbit(value)) *--first = '-';  // a negative value that rounds to zero keeps its sign
  return first;
}

}  // namespace

namespace detail {

void putGeneralFixed(char* out, int width, float value) {
  char text[kFixedTextSize];
  const std::size_t n = formatFixed(text, value);
  putJustified(out, width, text, text + n);
}

}  // namespace detail

std::size_t formatFixed(char* text, float value) {
  if (!(std::fabs(value) < 1.0e15f)) {
    // Infinities, NaN and values far too wide for any column: as printf writes them.
    const int n = std::snprintf(text, kFixedTextSize, "%.1f", static_cast<double>(value));
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), kFixedTextSize - 1);
  }
  char digits[24];
  char* end = digits + sizeof digits;
  const char* first = fixedTextBefore(end, value);
  const auto n = static_cast<std::size_t>(end - first);
  std::memcpy(text, first, n);
  return n;
}

double printedValue(float value) {
  // Beyond 1e15 the text is the exact binary value, and infinities and NaN read back as
  // themselves. Below, the text is the rounded tenths, which are exact in double, and one
  // correctly rounded division gives the double nearest to tenths / 10.
  if (!(std::fabs(value) < 1.0e15f)) return static_cast<double>(value);
  const double printed = static_cast<double>(detail::roundedTenths(value)) / 10.0;
  return std::signbit(value) ? -std::fabs(printed) : printed;
}

void putFixed(char* out, int width, float value) {
  if (width == 5) return putFixedIn<5>(out, value);
  if (width == 6) return putFixedIn<6>(out, value);
  detail::putGeneralFixed(out, width, value);
}

}  // namespace tervale
