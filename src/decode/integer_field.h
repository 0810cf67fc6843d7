// decode/integer_field.h: reads one fixed-column integer field in place. An optional
// sign as the first non-blank character, then decimal digits; blanks (the space
// character only) are ignored anywhere and a field of blanks reads 0. Anything else,
// a second sign, a sign after a digit or a sign with no digit, is a malformed field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "day/record_fault.h"
#include "decode/record_layout.h"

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

namespace detail {

constexpr uint64_t kEveryByte(unsigned char b) { return 0x0101010101010101ull * b; }

// Eight digit characters, the first in the lowest byte, to their value.
inline uint32_t eightDigitsValue(uint64_t digits) {
  digits = ((digits & kEveryByte(0x0F)) * 2561u) >> 8;
  digits = ((digits & 0x00FF00FF00FF00FFull) * 6553601u) >> 16;
  return static_cast<uint32_t>(((digits & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32);
}

// True when every byte of `text` is a digit character '0'-'9'. A byte below '0' sets
// the high bit of its lane in the subtraction, a byte above '9' in the addition; below
// the lowest such byte no lane borrows or carries, so that byte is always seen.
inline bool allDigits(uint64_t text) {
  return ((text | (text - kEveryByte('0')) | (text + kEveryByte(0x7F - '9'))) & kEveryByte(0x80)) == 0;
}

// The `width` (1-8) bytes at `field` in the low bytes, the first lowest, read with at
// most two loads that overlap rather than byte by byte.
inline uint64_t loadField(const char* field, int width) {
  const auto w = static_cast<unsigned>(width);
  if (w == 8) {
    uint64_t all;
    std::memcpy(&all, field, 8);
    return all;
  }
  if (w >= 4) {
    uint32_t low, high;
    std::memcpy(&low, field, 4);
    std::memcpy(&high, field + w - 4, 4);
    return uint64_t{low} | (uint64_t{high} << (8u * (w - 4u)));
  }
  if (w >= 2) {
    uint16_t low, high;
    std::memcpy(&low, field, 2);
    std::memcpy(&high, field + w - 2, 2);
    return uint64_t{low} | (uint64_t{high} << (8u * (w - 2u)));
  }
  return static_cast<unsigned char>(field[0]);
}

// The same for four digits in 32 bits: fields of up to four characters need no 64-bit
// constants.
inline uint32_t fourDigitsValue(uint32_t digits) {
  digits = ((digits & 0x0F0F0F0Fu) * 2561u) >> 8;
  return ((digits & 0x00FF00FFu) * 6553601u) >> 16;
}

inline bool allDigits32(uint32_t text) {
  return ((text | (text - 0x30303030u) | (text + 0x46464646u)) & 0x80808080u) == 0;
}

}  // namespace detail

/// The general reading kept out of line, so that the fast path stays small where it is
/// inlined.
[[gnu::noinline, gnu::cold]] inline int32_t readIntegerFieldSlowly(const char* field, int width, int firstColumn) {
  return readIntegerFieldByRule(field, width, firstColumn);
}

/// Value of the `width` characters at `field`, whose first character stands in line
/// column `firstColumn`. Throws a RecordFault naming the columns and the offending
/// character when the field is malformed. Reads no byte outside the field.
[[gnu::always_inline]] inline int32_t readIntegerField(const char* field, int width, int firstColumn) {
  // Nearly every field is digits, after a sign or not: read those eight bytes at a time,
  // the field in the high bytes behind leading zeros, with one test for "all digits",
  // and leave blanks and faults to the general reading.
  if (std::endian::native != std::endian::little || width < 1 || width > 8) {
    return readIntegerFieldSlowly(field, width, firstColumn);
  }
  const char first = field[0];
  const bool sign = first == '+' || first == '-';
  if (width <= 4) {
    const unsigned lead = 4u - static_cast<unsigned>(width);
    const uint32_t zeros = lead == 0 ? 0u : 0x30303030u >> (8u * static_cast<unsigned>(width));
    uint32_t text = (static_cast<uint32_t>(detail::loadField(field, width)) << (8u * lead)) | zeros;
    if (sign) text = (text & ~(0xFFu << (8u * lead))) | (uint32_t{'0'} << (8u * lead));
    if (!detail::allDigits32(text) || (sign && width == 1)) {
      return readIntegerFieldSlowly(field, width, firstColumn);
    }
    const auto magnitude = static_cast<int32_t>(detail::fourDigitsValue(text));
    return first == '-' ? -magnitude : magnitude;
  }
  const unsigned lead = 8u - static_cast<unsigned>(width);  // bytes of leading zeros
  const uint64_t zeros = lead == 0 ? 0 : detail::kEveryByte('0') >> (8u * static_cast<unsigned>(width));
  uint64_t text = (detail::loadField(field, width) << (8u * lead)) | zeros;
  // A leading sign counts as a zero digit, so the field keeps its fixed length.
  if (sign) text = (text & ~(uint64_t{0xFF} << (8u * lead))) | (uint64_t{'0'} << (8u * lead));
  if (!detail::allDigits(text) || (sign && width == 1)) {
    return readIntegerFieldSlowly(field, width, firstColumn);
  }
  const auto magnitude = static_cast<int32_t>(detail::eightDigitsValue(text));
  return first == '-' ? -magnitude : magnitude;
}

/// The integer field `field` of the line that begins at `line`.
[[gnu::always_inline]] inline int32_t readIntegerField(const char* line, const RecordField& field) {
  return readIntegerField(line + field.offset(), field.width, field.firstColumn);
}

/// The integer field `field` of `section`, whose text begins at `sectionText`.
[[gnu::always_inline]] inline int32_t readIntegerField(const char* sectionText, const RecordField& section,
                                                       const RecordField& field) {
  return readIntegerField(sectionText + field.offsetIn(section), field.width, field.firstColumn);
}

namespace detail {

// The value of the `width` (1-4) characters at `field`, every one a digit.
[[gnu::always_inline]] inline int32_t upToFourDigitsValue(const char* field, int width) {
  if (width == 1) return static_cast<unsigned char>(field[0]) - '0';
  const unsigned lead = 4u - static_cast<unsigned>(width);
  // The bytes below the field read as zero digits once the low nibbles are taken.
  return static_cast<int32_t>(fourDigitsValue(static_cast<uint32_t>(loadField(field, width)) << (8u * lead)));
}

}  // namespace detail

/// The value of the `width` (1-8) characters at `field`, every one a digit.
[[gnu::always_inline]] inline int32_t digitsValue(const char* field, int width) {
  if (width <= 4) return detail::upToFourDigitsValue(field, width);
  // The last four digits and the ones before them, each in 32 bits: fewer and cheaper
  // steps than the eight-digit reading.
  return detail::upToFourDigitsValue(field, width - 4) * 10000 + detail::upToFourDigitsValue(field + width - 4, 4);
}

/// Bit i set when `text[i]` is a digit, for the 16 characters at `text`.
inline uint32_t digitMask16(const char* text) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i low = _mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1));  // bytes from 0x80 are negative
  const __m128i high = _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(low, high)));
#elif defined(__ARM_NEON) && defined(__aarch64__)
  static const uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t*>(text));
  const uint8x16_t digit = vcltq_u8(vsubq_u8(bytes, vdupq_n_u8('0')), vdupq_n_u8(10));
  const uint8x16_t bits = vandq_u8(digit, vld1q_u8(kWeights));
  return static_cast<uint32_t>(vaddv_u8(vget_low_u8(bits))) |
         static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8;
#else
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    mask |= (static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0') < 10u ? 1u : 0u) << i;
  }
  return mask;
#endif
}

/// Bits first..first+width-1 of a position mask.
constexpr uint64_t fieldBits(int first, int width) {
  return ((uint64_t{1} << width) - 1) << first;
}

/// A field whose first position may hold a sign, read when its other positions are known
/// to be digits and its first a digit or a sign.
inline int32_t signedDigitsValue(const char* field, int width) {
  const char first = field[0];
  const bool digit = first != '+' && first != '-';
  int32_t magnitude = digitsValue(field + 1, width - 1);
  int32_t lead = first - '0';
  for (int i = 1; i < width; ++i) lead *= 10;
  magnitude += digit ? lead : 0;
  return first == '-' ? -magnitude : magnitude;
}

inline bool isDigitOrSign(char c) {
  return static_cast<unsigned>(static_cast<unsigned char>(c) - '0') < 10u || c == '+' || c == '-';
}

}  // namespace tervale
