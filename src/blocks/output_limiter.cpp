#include "blocks/output_limiter.h"

namespace orla::limiter {
namespace {

// The gain floor is 1 - 0.75 * depth, held within [0.25, 1]: depth 1 gives the lowest floor, and a depth
// above 1 limits like depth 1. Without the lower bound a depth of 4/3 or more lets the gain reach zero
// (the multiplicative recovery would never lift it again) or turn negative; without the upper bound a
// negative depth would lift the gain above unity on every overload.
constexpr float kLowestFloor = 0.25f;

float gainFloor(float depth) noexcept {
  float floor = depth * -0.75f + 1.0f;
  if (!(floor >= kLowestFloor)) floor = kLowestFloor;  // also a NaN depth
  if (floor > 1.0f) floor = 1.0f;
  return floor;
}

}  // namespace

Runner::Runner(const LimiterSettings& settings, const LimiterCoeffs& coeffs, const LimiterState& state) noexcept
    : floor(gainFloor(settings.depth)),
      recovery(coeffs.table->recovery),
      reductionRate(coeffs.table->reductionRate),
      stride(coeffs.table->recoveryStride),
      gain(state.gain),
      count(state.recoveryCount) {}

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
