// Whole-run forms of the filter sections and whole-block forms of the blocks: the tests' references, built
// from the runners the engine's stages run (the library itself has no whole-block path). Each one loads
// the runner from the records, steps it over the run and stores it back, as the stages do.
#pragma once

#include <cstdint>

#include "blocks/bass_enhancer.h"
#include "blocks/boosts.h"
#include "blocks/buffer_ops.h"
#include "blocks/filter_sections.h"
#include "blocks/output_limiter.h"
#include "blocks/spatial_processor.h"

namespace orla {

// Each section processes n samples (n <= 0 processes nothing). State pointers address the section's
// words: two (s0, s1) for the biquad and the resonator, one for the others. Products and sums are formed
// in single precision; output samples and state words are stored as floats after every sample.

/// Transposed direct form II; in and out may be the same buffer.
inline void biquadSection(const BiquadCoeffs& c, float* state, const float* in, float* out, int32_t n) noexcept {
  BiquadRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) out[i] = f.step(in[i]);
  f.store(state);
}
/// in and out are different buffers.
inline void resonatorSection(const ResonatorCoeffs& c, float* state, const float* in, float* out,
                             int32_t n) noexcept {
  ResonatorRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) out[i] = f.step(in[i]);
  f.store(state);
}
inline void firstOrderSection(const FirstOrderCoeffs& c, float* state, float* buf, int32_t n) noexcept {
  FirstOrderRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) buf[i] = f.step(buf[i]);
  f.store(state);
}
inline void lowpassSection(const LowpassCoeffs& c, float* state, float* buf, int32_t n) noexcept {
  LowpassRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) buf[i] = f.step(buf[i]);
  f.store(state);
}
inline void allpassSection(const AllpassCoeffs& c, float* state, float* buf, int32_t n) noexcept {
  AllpassRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) buf[i] = f.step(buf[i]);
  f.store(state);
}

namespace bass {
/// A and B (n samples each) are modified in place; W receives the bass signal in its first n floats.
/// envelopeScale, when greater than 0, multiplies the envelope before it enters the gain servo (the stereo
/// path runs the block at a quarter of the signal level). Advances the flush ring also when n is 0.
/// Unbound, the channels pass unchanged and the bass signal is silent.
inline void process(const BassEnhancerSettings& settings, const BassEnhancerCoeffs& coeffs,
                    BassEnhancerState& state, float envelopeScale, int32_t n, float* a, float* b,
                    float* w) noexcept {
  if (coeffs.table == nullptr) {
    for (int32_t i = 0; i < n; ++i) w[i] = 0.0f;
    return;
  }
  Runner run(settings, coeffs, state, envelopeScale);
  for (int32_t i = 0; i < n; ++i) w[i] = run.step(a[i], b[i]);
  run.finish(state);
}
}  // namespace bass

namespace boosts {
/// X (n samples) in place: on return it holds the boost signal. Advances the flush ring also when n is 0.
/// Unbound, the boost is silent.
template <class Kind>
void process(const BoostSettings& settings, const BoostCoeffs<Kind>& coeffs, BoostState<Kind>& state, float* x,
             int32_t n) noexcept {
  if (coeffs.table == nullptr) {
    clearRun(x, n);
    return;
  }
  Runner<Kind> run(settings, coeffs, state);
  for (int32_t i = 0; i < n; ++i) x[i] = run.step(x[i]);
  run.finish(state);
}
}  // namespace boosts

namespace limiter {
/// L and R (n samples) rewritten in place. Unbound, the signal passes unchanged.
inline void process(const LimiterSettings& settings, const LimiterCoeffs& coeffs, LimiterState& state, int32_t n,
                    float* l, float* r) noexcept {
  if (coeffs.table == nullptr) return;
  Runner run(settings, coeffs, state);
  for (int32_t i = 0; i < n; ++i) run.step(l[i], r[i]);
  run.finish(state);
}
}  // namespace limiter

namespace spatial {
/// L and R (n samples) in place, one flush step per call. Unbound, the pair passes unchanged.
inline void process(const SpatialSettings& settings, const SpatialCoeffs& coeffs, SpatialState& state, int32_t n,
                    float* l, float* r) noexcept {
  if (coeffs.table == nullptr) return;
  auto run = [&](auto pair) {
    for (int32_t i = 0; i < n; ++i) pair.step(l[i], r[i]);
    pair.finish(state);
  };
  switch (effectiveMode(settings)) {
    case SpatialMode::kMidSide: run(MidSideRunner(settings, coeffs, state)); break;
    case SpatialMode::kMonoBand: run(MonoBandRunner(settings, coeffs, state)); break;
    case SpatialMode::kCrossFeed: run(CrossFeedRunner(settings, coeffs, state)); break;
  }
}
}  // namespace spatial

}  // namespace orla
