// Tests for infinities and NaN on the raw bits of a float: no floating-point compare, the same on every
// compiler and floating-point mode, and (over a run) no branch per value. A value is non-finite when all
// its exponent bits are set.
#pragma once

#include <cstdint>
#include <cstring>

#include "blocks/vectors.h"

namespace orla {

namespace finite_detail {

constexpr uint32_t kExponent = 0x7f800000u;
constexpr uint32_t kExponentLsb = 0x00800000u;
constexpr uint32_t kCarry = 0x80000000u;

// The exponent field plus one in its lowest bit carries into bit 31 exactly when the field is all ones.
inline uint32_t carryOf(float x) noexcept {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & kExponent) + kExponentLsb;
}

}  // namespace finite_detail

/// The length of a full run (one engine block); a run of exactly this length is tested by a loop of fixed
/// trip count, which the compiler turns into vector code.
constexpr int32_t kFullRunFloats = 16;

/// Non-zero for an infinity or NaN, 0 for every finite value (subnormals and both zeros included).
inline uint32_t nonFiniteFlag(float x) noexcept { return finite_detail::carryOf(x) & finite_detail::kCarry; }

/// For tests of many words: OR the values of every word together and mask with nonFiniteBit once at the
/// end; the result is nonFiniteFlag of any of them. (The other bits carry the words' exponents.)
inline uint32_t nonFiniteCarry(float x) noexcept { return finite_detail::carryOf(x); }
/// A double's exponent field carries into bit 63, here moved to bit 31.
inline uint32_t nonFiniteCarry(double x) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<uint32_t>(((bits & 0x7ff0000000000000u) + 0x0010000000000000u) >> 32);
}
constexpr uint32_t kNonFiniteBit = finite_detail::kCarry;

/// The same test for a double.
inline uint32_t nonFiniteFlag(double x) noexcept { return nonFiniteCarry(x) & kNonFiniteBit; }

/// x itself when finite, bit for bit; 0 for an infinity or NaN.
inline float finiteOrZero(float x) noexcept { return nonFiniteFlag(x) != 0 ? 0.0f : x; }

/// The four bit patterns of a Lanes4.
typedef uint32_t Bits4 __attribute__((vector_size(16)));

/// All ones in each lane that holds an infinity or NaN, 0 in the others.
inline Bits4 nonFiniteMask(Lanes4 x) noexcept {
  const Bits4 bits = reinterpret_cast<Bits4>(x);
  return reinterpret_cast<Bits4>((bits & finite_detail::kExponent) == finite_detail::kExponent);
}

/// Each lane x itself when finite, bit for bit; 0 for an infinity or NaN.
inline Lanes4 finiteOrZero(Lanes4 x) noexcept {
  return reinterpret_cast<Lanes4>(reinterpret_cast<Bits4>(x) & ~nonFiniteMask(x));
}

/// Non-zero when any lane of a mask is.
inline uint32_t anyLane(Bits4 m) noexcept { return (m[0] | m[1]) | (m[2] | m[3]); }

/// Non-zero when any of the n floats at x is an infinity or NaN.
inline uint32_t nonFiniteFlags(const float* x, int32_t n) noexcept {
  uint32_t any = 0;
  if (n == kFullRunFloats) {
    // Four lanes of bits at a time (a plain loop of 16 is unrolled to scalar code before it could be
    // vectorised).
    Bits4 acc = {0, 0, 0, 0};
    for (int32_t i = 0; i < kFullRunFloats; i += 4) {
      Bits4 bits;
      std::memcpy(&bits, x + i, sizeof bits);
      acc |= (bits & finite_detail::kExponent) + finite_detail::kExponentLsb;
    }
    any = (acc[0] | acc[1]) | (acc[2] | acc[3]);
  } else {
    for (int32_t i = 0; i < n; ++i) any |= finite_detail::carryOf(x[i]);
  }
  return any & finite_detail::kCarry;
}

}  // namespace orla
