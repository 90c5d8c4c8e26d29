// Whole-run operations on blocks of n floats, shared by every stage that moves, scales, sums or silences
// a plane or a run of the work area. A count of 0 or less touches nothing. Each element is one float
// operation stored as a float; where two runs are summed, the caller spells the operand order.
#pragma once

#include <cstdint>

namespace orla {

/// x = 0.
inline void clearRun(float* x, int32_t n) noexcept {
  for (int32_t i = 0; i < n; ++i) x[i] = 0.0f;
}

/// dst = src.
inline void copyRun(float* dst, const float* src, int32_t n) noexcept {
  for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

/// x = x * g.
inline void scaleRun(float* x, float g, int32_t n) noexcept {
  for (int32_t i = 0; i < n; ++i) x[i] = x[i] * g;
}

/// out = a * g.
inline void scaleRun(float* out, const float* a, float g, int32_t n) noexcept {
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] * g;
}

/// out = a + b; out may be either operand.
inline void addRuns(float* out, const float* a, const float* b, int32_t n) noexcept {
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

/// out = a - b; out may be either operand.
inline void subtractRuns(float* out, const float* a, const float* b, int32_t n) noexcept {
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

}  // namespace orla
