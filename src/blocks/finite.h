// Tests for infinities and NaN on the raw bits of a float: no floating-point compare, no branch, the same
// on every compiler and floating-point mode. A value is non-finite when all its exponent bits are set.
#pragma once

#include <cstdint>
#include <cstring>

namespace orla {

/// 1 for an infinity or NaN, 0 for every finite value (subnormals and both zeros included).
inline uint32_t nonFiniteFlag(float x) noexcept {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
}

/// x itself when finite, bit for bit; 0 for an infinity or NaN.
inline float finiteOrZero(float x) noexcept { return nonFiniteFlag(x) != 0 ? 0.0f : x; }

/// Non-zero when any of the n floats at x is an infinity or NaN.
inline uint32_t nonFiniteFlags(const float* x, int32_t n) noexcept {
  uint32_t any = 0;
  for (int32_t i = 0; i < n; ++i) any |= nonFiniteFlag(x[i]);
  return any;
}

}  // namespace orla
