// decode/selection.h: one of two values by a condition, bit for bit, without a branch.
// The group decoders store a value only when it passes a test whose outcome follows no
// pattern from one record to the next (a missing pressure, a gust beyond the limit, an
// extreme outside its window): as a branch such a test is often mispredicted, and a
// mispredicted test inside a decoder also throws away the group walk's work past it.
#pragma once

#include <bit>
#include <cstdint>

namespace tervale {

/// `take ? value : held`, chosen with a mask.
inline int32_t selected(bool take, int32_t value, int32_t held) {
  const uint32_t mask = 0u - static_cast<uint32_t>(take);
  return static_cast<int32_t>((static_cast<uint32_t>(value) & mask) | (static_cast<uint32_t>(held) & ~mask));
}

/// The same for a real: its bits are those of `value` or of `held`, unchanged.
inline float selected(bool take, float value, float held) {
  const uint32_t mask = 0u - static_cast<uint32_t>(take);
  return std::bit_cast<float>((std::bit_cast<uint32_t>(value) & mask) | (std::bit_cast<uint32_t>(held) & ~mask));
}

}  // namespace tervale
