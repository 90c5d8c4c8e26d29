// Output limiter: one running gain shared by both channels, pulled down when the louder gained sample
// exceeds 0.25, floored by the depth, recovering toward unity at 1 dB per second.
//
// Settings (host side), coefficients (the bound rate table) and state (audio path only) are three records;
// process reads the first two and writes only the third.
#pragma once

#include <cmath>
#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/rate_class.h"

namespace orla {

namespace limiter {

/// The constants of one rate. While recovering the gain grows by the factor 1 + recovery once every
/// recoveryStride samples, so that (1 + recovery)^(fs / recoveryStride) = 10^(1/20): where the factor of a
/// single sample would be too small for a float to resolve, the steps are taken less often. On overload
/// the gain is cut by the excess times reductionRate, every sample.
struct RateTable {
  float recovery;
  int32_t recoveryStride;  // 1 in the class tables
  float reductionRate;
};

/// The tables of the three rate classes (32, 44.1, 48 kHz).
inline constexpr RateTable kClassTables[kRateClassCount] = {
    {3.59779574e-06f, 1, 0.2f}, {2.61064542e-06f, 1, 0.2f}, {2.39853034e-06f, 1, 0.2f}};

template <class F>
void forEachValue(const RateTable& t, F&& f) {
  f(t.recovery), f(static_cast<float>(t.recoveryStride)), f(t.reductionRate);
}

inline const RateTable& classTable(RateClass rc) noexcept { return kClassTables[index(rc)]; }

}  // namespace limiter

struct LimiterSettings {
  int32_t enabled;
  float depth;  // gain floor 1 - 0.75 * depth
};

/// The bound table; unset until the first binding.
struct LimiterCoeffs {
  const limiter::RateTable* table;
};
/// The set the coefficients point into; nullptr until the first binding.
inline const void* boundTable(const LimiterCoeffs& c) noexcept { return c.table; }

struct LimiterState {
  float gain;             // 1.0 after a reset
  int32_t recoveryCount;  // samples of recovery since the last step (or the last overload)
};

/// Calls f(word) for the gain; state may be const.
template <class State, class F, IfRecord<State, LimiterState> = 0>
void forEachWord(State& s, F&& f) {
  f(s.gain);
}

namespace limiter {

/// A bound limiter held in registers for a run of samples, for stages that run it in one pass with other
/// blocks: step rewrites one sample pair as process does, finish stores the gain.
struct Runner {
  float floor, recovery, reductionRate;
  int32_t stride;
  float gain;
  int32_t count;
  Runner(const LimiterSettings& settings, const LimiterCoeffs& coeffs, const LimiterState& state) noexcept;
  /// The gain and count again (the floor and the rate's constants kept), for the next run of samples.
  void load(const LimiterState& state) noexcept {
    gain = state.gain;
    count = state.recoveryCount;
  }
  void step(float& l, float& r) noexcept {
    const float a = l;
    const float b = r;
    l = a * gain;
    r = b * gain;
    // Magnitudes with the sign bit cleared: a negative zero or a NaN's sign changes no comparison here.
    const float pl = std::fabs(l);
    const float pr = std::fabs(r);
    const float peak = pl > pr ? pl : pr;
    if (peak > kThreshold) {
      gain = gain * (1.0f - (peak - kThreshold) * reductionRate);
      if (floor > gain) gain = floor;
      l = a * gain;
      r = b * gain;
      count = 0;
    } else if (gain < 1.0f) {
      count += 1;
      if (count >= stride) {
        count = 0;
        gain = gain + gain * recovery;
        if (gain > 1.0f) gain = 1.0f;
      }
    }
  }
  void finish(LimiterState& state) const noexcept {
    state.gain = gain;
    state.recoveryCount = count;
  }

  static constexpr float kThreshold = 0.25f;
};

/// enabled 1, depth 0.75.
void defaults(LimiterSettings& settings) noexcept;
/// Points the coefficients at the table.
void derive(const RateTable& table, LimiterCoeffs& coeffs) noexcept;
/// Unity gain.
void resetState(LimiterState& state) noexcept;
}  // namespace limiter

}  // namespace orla
