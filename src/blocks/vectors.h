// Four single-precision values in one vector register (the compilers' vector extensions: SSE on x86, the
// web page's build its own): the types, the moves of lanes, and four consecutive floats loaded and stored.
// Moves change no value; every arithmetic operation on the types is the IEEE operation on each lane.
#pragma once

#include <cstdint>
#include <cstring>

namespace orla {

typedef float Lanes4 __attribute__((vector_size(16)));
/// Per-lane decisions: all bits set where a comparison holds.
typedef int32_t Mask4 __attribute__((vector_size(16)));

/// The lanes of v in the order given: lane k of the result is lane Ik of v.
template <int I0, int I1, int I2, int I3>
inline Lanes4 shuffle(Lanes4 v) noexcept {
#if defined(__clang__)
  return __builtin_shufflevector(v, v, I0, I1, I2, I3);
#else
  return __builtin_shuffle(v, Mask4{I0, I1, I2, I3});
#endif
}

/// Lanes of a and b (b's numbered 4 to 7) in the order given.
template <int I0, int I1, int I2, int I3>
inline Lanes4 shuffle(Lanes4 a, Lanes4 b) noexcept {
#if defined(__clang__)
  return __builtin_shufflevector(a, b, I0, I1, I2, I3);
#else
  return __builtin_shuffle(a, b, Mask4{I0, I1, I2, I3});
#endif
}

/// x in every lane.
inline Lanes4 splat(float x) noexcept { return Lanes4{x, x, x, x}; }

/// The four floats from x on (no alignment needed), and back.
inline Lanes4 load4(const float* x) noexcept {
  Lanes4 v;
  std::memcpy(&v, x, sizeof v);
  return v;
}
inline void store4(float* x, Lanes4 v) noexcept { std::memcpy(x, &v, sizeof v); }

}  // namespace orla
