// io/newline_mask.h: where the line feeds are in 64 bytes of input, as a bit mask (bit i
// for byte i), and whether there is one at all, so that a large buffer is cut into lines
// one block at a time rather than searched once per line. SSE2 on x86-64 and NEON on 64-bit ARM, which every such
// processor has; eight bytes at a time in plain integers elsewhere.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace tervale {

/// Bit i is set when `block[i]` is a line feed; reads exactly 64 bytes.
inline uint64_t newlineMask(const char* block) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    mask |= uint64_t{bits} << (16 * i);
  }
  return mask;
#elif defined(__ARM_NEON) && defined(__aarch64__)
  static const uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(kWeights);
  const uint8x16_t lf = vdupq_n_u8('\n');
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t*>(block + 16 * i));
    const uint8x16_t hits = vandq_u8(vceqq_u8(bytes, lf), weights);
    const uint64_t low = vaddv_u8(vget_low_u8(hits));
    const uint64_t high = vaddv_u8(vget_high_u8(hits));
    mask |= (low | high << 8) << (16 * i);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < 8; ++i) {
    uint64_t word;
    std::memcpy(&word, block + 8 * i, 8);
    if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
    const uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Aull;
    // High bit of each byte that is zero, exactly (no borrow between bytes).
    const uint64_t zero = ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x | 0x7F7F7F7F7F7F7F7Full);
    // Gather the eight high bits, byte i's to bit i.
    mask |= (((zero >> 7) * 0x0102040810204080ull) >> 56) << (8 * i);
  }
  return mask;
#endif
}

/// Nonzero when any of the exactly 64 bytes at `block` is a line feed; cheaper than
/// newlineMask, for passing over blocks that hold none. `block` is 16-byte aligned when
/// `aligned` is true.
template <bool aligned = false>
inline uint32_t anyNewline(const char* block) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const auto at = [block, lf](int i) {
    const auto* bytes = reinterpret_cast<const __m128i*>(block + 16 * i);
    if constexpr (aligned) return _mm_cmpeq_epi8(_mm_load_si128(bytes), lf);
    return _mm_cmpeq_epi8(_mm_loadu_si128(bytes), lf);
  };
  const __m128i hits = _mm_or_si128(_mm_or_si128(at(0), at(1)), _mm_or_si128(at(2), at(3)));
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
#elif defined(__ARM_NEON) && defined(__aarch64__)
  const uint8x16_t lf = vdupq_n_u8('\n');
  const auto at = [block, lf](int i) {
    return vceqq_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(block + 16 * i)), lf);
  };
  return vmaxvq_u8(vorrq_u8(vorrq_u8(at(0), at(1)), vorrq_u8(at(2), at(3))));
#else
  uint64_t zero = 0;
  for (int i = 0; i < 8; ++i) {
    uint64_t word;
    std::memcpy(&word, block + 8 * i, 8);
    const uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Aull;
    // Sets a high bit somewhere exactly when some byte of x is zero.
    zero |= (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
  }
  return zero != 0 ? 1u : 0u;
#endif
}

}  // namespace tervale
