// The difference and surround shapers and the crossover pairs of the multichannel rendering.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/rate_class.h"

namespace orla {

struct ControlBlock;
struct StateBlock;

/// Shaping stages F0..F5 and the crossover pairs (80, 120, 160, 200 Hz) of one rate class.
struct ShapingCrossoverSets {
  FirstOrderCoeffs shaping[6];
  BiquadCoeffs lowpass[4];
  BiquadCoeffs highpass[4];
};
const ShapingCrossoverSets& shapingCrossoverSets(RateClass rc) noexcept;

/// The front difference shaper, in place on x with t as a temporary run; the headphone mix for headphone output.
void differenceShaper(const ControlBlock& cb, StateBlock& sb, float* x, float* t, int32_t n) noexcept;
/// One surround shaper instance with its three state words, in place on x with t as a temporary run.
void surroundShaper(const StateBlock& sb, float* state, float* x, float* t, int32_t n) noexcept;

}  // namespace orla
