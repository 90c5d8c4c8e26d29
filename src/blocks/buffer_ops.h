// Whole-run operations on blocks of n floats, shared by every stage that moves, scales, sums or silences
// a plane or a run of one. A count of 0 or less touches nothing. Each element is one float
// operation stored as a float; where two runs are summed, the caller spells the operand order. A full run
// (one engine block) takes a loop of fixed trip count, which compiles to straight vector code.
#pragma once

#include <cstdint>

#include "blocks/finite.h"

namespace orla {

// The loop over n elements, with the full run's trip count fixed.
template <class Op>
inline void forRun(int32_t n, Op op) noexcept {
  if (n == kFullRunFloats) {
    for (int32_t i = 0; i < kFullRunFloats; ++i) op(i);
  } else {
    for (int32_t i = 0; i < n; ++i) op(i);
  }
}

/// x = 0.
inline void clearRun(float* x, int32_t n) noexcept {
  forRun(n, [=](int32_t i) { x[i] = 0.0f; });
}

/// dst = src.
inline void copyRun(float* dst, const float* src, int32_t n) noexcept {
  forRun(n, [=](int32_t i) { dst[i] = src[i]; });
}

/// x = x * g.
inline void scaleRun(float* x, float g, int32_t n) noexcept {
  forRun(n, [=](int32_t i) { x[i] = x[i] * g; });
}

/// out = a * g.
inline void scaleRun(float* out, const float* a, float g, int32_t n) noexcept {
  forRun(n, [=](int32_t i) { out[i] = a[i] * g; });
}

/// out = a + b; out may be either operand.
inline void addRuns(float* out, const float* a, const float* b, int32_t n) noexcept {
  forRun(n, [=](int32_t i) { out[i] = a[i] + b[i]; });
}

/// out = a - b; out may be either operand.
inline void subtractRuns(float* out, const float* a, const float* b, int32_t n) noexcept {
  forRun(n, [=](int32_t i) { out[i] = a[i] - b[i]; });
}

}  // namespace orla
