// Output limiter: one running gain shared by both channels, pulled down when the louder gained sample
// exceeds 0.25, floored by the depth, recovering toward unity at 1 dB per second.
#pragma once

#include <cstdint>

#include "blocks/rate_class.h"

namespace orla {

struct LimiterState;

struct LimiterSettings {
  int32_t enabled;
  float depth;  // gain floor 1 - 0.75 * depth
  LimiterState* state;
};

struct LimiterState {
  float gain;      // 1.0 after binding
  float recovery;  // relative gain increase per sample while recovering
};

namespace limiter {
float recoveryFor(RateClass rc) noexcept;
/// L and R (n samples) rewritten in place.
void process(const LimiterSettings& settings, LimiterState& state, int32_t n, float* l, float* r) noexcept;
void copy(LimiterSettings& destination, const LimiterSettings& source) noexcept;
void bind(LimiterSettings& settings, LimiterState& state, RateClass rc) noexcept;
}  // namespace limiter

}  // namespace orla
