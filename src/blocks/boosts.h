// Presence and shelf boosts: each produces only the added signal. The caller copies a channel into a work
// buffer, runs the block on it and adds the buffer back, so a level of 0 leaves the channel unchanged.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/rate_class.h"

namespace orla {

struct PresenceBoostState;
struct ShelfBoostState;

struct PresenceBoostSettings {
  int32_t enabled;
  float level;  // the boost signal is 4 * level * high-pass(x)
  PresenceBoostState* state;
};

struct PresenceBoostState {
  float sectionState[2];
  const BiquadCoeffs* coeffs;
  FlushRing<2> flushRing;
};

struct ShelfBoostSettings {
  int32_t enabled;
  float level;  // the boost signal is level * shelf-high-pass(x)
  ShelfBoostState* state;
};

struct ShelfBoostState {
  float sectionState;
  const FirstOrderCoeffs* coeffs;
  FlushRing<1> flushRing;
};

namespace presence {
const BiquadCoeffs& coefficients(RateClass rc) noexcept;
/// X (n samples) in place: on return it holds the boost signal.
void process(const PresenceBoostSettings& settings, PresenceBoostState& state, float* x, int32_t n) noexcept;
void defaults(PresenceBoostSettings& settings) noexcept;
void copy(PresenceBoostSettings& destination, const PresenceBoostSettings& source) noexcept;
void initState(PresenceBoostSettings& settings) noexcept;
void bind(PresenceBoostSettings& settings, PresenceBoostState& state, RateClass rc) noexcept;
}  // namespace presence

namespace shelf {
const FirstOrderCoeffs& coefficients(RateClass rc) noexcept;
void process(const ShelfBoostSettings& settings, ShelfBoostState& state, float* x, int32_t n) noexcept;
void defaults(ShelfBoostSettings& settings) noexcept;
void copy(ShelfBoostSettings& destination, const ShelfBoostSettings& source) noexcept;
void initState(ShelfBoostSettings& settings) noexcept;
void bind(ShelfBoostSettings& settings, ShelfBoostState& state, RateClass rc) noexcept;
}  // namespace shelf

}  // namespace orla
