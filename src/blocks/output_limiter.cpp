#include "blocks/output_limiter.h"

namespace orla::limiter {
namespace {

constexpr float kThreshold = 0.25f;
// The gain floor is 1 - 0.75 * depth, held within [0.25, 1]: depth 1 gives the lowest floor, and a depth
// above 1 limits like depth 1. Without the lower bound a depth of 4/3 or more lets the gain reach zero
// (the multiplicative recovery would never lift it again) or turn negative; without the upper bound a
// negative depth would lift the gain above unity on every overload.
constexpr float kLowestFloor = 0.25f;

}  // namespace

void process(const LimiterSettings& settings, const LimiterCoeffs& coeffs, LimiterState& state, int32_t n,
             float* l, float* r) noexcept {
  if (coeffs.table == nullptr) return;  // never bound: the signal passes unchanged

  float floor = settings.depth * -0.75f + 1.0f;
  if (!(floor >= kLowestFloor)) floor = kLowestFloor;  // also a NaN depth
  if (floor > 1.0f) floor = 1.0f;

  const RateTable& table = *coeffs.table;
  const float recovery = table.recovery;
  const int32_t stride = table.recoveryStride;
  const float reductionRate = table.reductionRate;
  float g = state.gain;
  int32_t count = state.recoveryCount;
  for (int32_t i = 0; i < n; ++i) {
    const float a = l[i];
    const float b = r[i];
    l[i] = a * g;
    r[i] = b * g;
    const float pl = l[i] < 0.0f ? -l[i] : l[i];
    const float pr = r[i] < 0.0f ? -r[i] : r[i];
    const float peak = pl > pr ? pl : pr;
    if (peak > kThreshold) {
      g = g * (1.0f - (peak - kThreshold) * reductionRate);
      if (floor > g) g = floor;
      l[i] = a * g;
      r[i] = b * g;
      count = 0;
    } else if (g < 1.0f) {
      count += 1;
      if (count >= stride) {
        count = 0;
        g = g + g * recovery;
        if (g > 1.0f) g = 1.0f;
      }
    }
  }
  state.gain = g;
  state.recoveryCount = count;
}

void defaults(LimiterSettings& settings) noexcept {
  settings.depth = 0.75f;
  settings.enabled = 1;
}

void derive(const RateTable& table, LimiterCoeffs& coeffs) noexcept { coeffs.table = &table; }

void resetState(LimiterState& state) noexcept {
  state.gain = 1.0f;
  state.recoveryCount = 0;
}

}  // namespace orla::limiter
