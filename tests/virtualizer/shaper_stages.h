// The two shapers stage by stage over a whole run, as the network's output is defined: each section over
// the run in turn, then the mixes. The network computes the same values sample by sample in shared passes;
// the tests hold it to these.
#pragma once

#include <cstdint>

#include "blocks/block_reference.h"
#include "blocks/filter_sections.h"
#include "virtualizer/shaping.h"

namespace orla {

/// The front difference shaper with its three state words, in place on x with t as a temporary run; the
/// headphone mix for headphone output (the class tables' shaper: no headphone correction).
inline void differenceShaper(const ShapingCoeffs& coeffs, bool headphones, float* state, float* x, float* t,
                             int32_t n) noexcept {
  const FirstOrderCoeffs* f = coeffs.sets->stage;
  const float a = headphones ? shaping::kHeadphoneBroadband : shaping::kSpeakerBroadband;
  const float b = headphones ? shaping::kHeadphoneLowBand : shaping::kSpeakerLowBand;

  firstOrderSection(f[0], &state[0], x, n);
  for (int32_t i = 0; i < n; ++i) t[i] = x[i];
  firstOrderSection(f[1], &state[1], x, n);
  for (int32_t i = 0; i < n; ++i) x[i] = t[i] * a + x[i] * b;
  firstOrderSection(f[2], &state[2], t, n);
  for (int32_t i = 0; i < n; ++i) x[i] = t[i] + x[i];
}

/// One surround shaper instance with its three state words, in place on x with t as a temporary run.
inline void surroundShaper(const ShapingCoeffs& coeffs, float* state, float* x, float* t, int32_t n) noexcept {
  const FirstOrderCoeffs* f = coeffs.sets->stage;
  for (int32_t i = 0; i < n; ++i) t[i] = x[i];
  firstOrderSection(f[3], &state[0], x, n);
  firstOrderSection(f[4], &state[1], x, n);
  firstOrderSection(f[5], &state[2], t, n);
  for (int32_t i = 0; i < n; ++i) x[i] = t[i] * shaping::kSurroundLowBand + x[i] * shaping::kSurroundTopBand;
}

}  // namespace orla
