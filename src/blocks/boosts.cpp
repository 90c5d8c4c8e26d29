#include "blocks/boosts.h"

namespace orla {
namespace {

// Presence: second-order high-pass s^2 / ((s + w1)(s + w2)), corners 414.13 Hz and 2948.80 Hz, bilinear
// transform without prewarping; unity gain at high frequencies.
constexpr BiquadCoeffs kPresence[kRateClassCount] = {
    {0.745197773f, 1.4728533f, -1.49039555f, -0.507937908f, 0.745197773f},    // 32 kHz
    {0.802719057f, 1.59548855f, -1.60543811f, -0.615387559f, 0.802719057f},   // 44.1 kHz
    {0.816103458f, 1.62366855f, -1.63220692f, -0.640745401f, 0.816103458f},   // 48 kHz
};

// Shelf: first-order high-pass, corner 723 Hz (prewarped bilinear), +6 dB at high frequencies.
constexpr FirstOrderCoeffs kShelf[kRateClassCount] = {
    {1.86281645f, 0.867239654f, -1.86281645f},  // 32 kHz
    {1.89744771f, 0.901953161f, -1.89744771f},  // 44.1 kHz
    {1.90504766f, 0.909571111f, -1.90504766f},  // 48 kHz
};

constexpr float kPresenceScale = 4.0f;

}  // namespace

namespace presence {

const BiquadCoeffs& coefficients(RateClass rc) noexcept { return kPresence[index(rc)]; }

void process(const PresenceBoostSettings& settings, PresenceBoostState& state, float* x, int32_t n) noexcept {
  if (settings.state == nullptr) {
    // Never bound: no filter to run, so the boost is silent and the channel passes unchanged.
    for (int32_t i = 0; i < n; ++i) x[i] = 0.0f;
    return;
  }
  biquadSection(*state.coeffs, state.sectionState, x, x, n);
  const float k = settings.level * kPresenceScale;
  for (int32_t i = 0; i < n; ++i) x[i] = x[i] * k;
  flushStep(state.flushRing);
}

void defaults(PresenceBoostSettings& settings) noexcept {
  settings.enabled = 1;
  settings.level = 0.4f;
}

void copy(PresenceBoostSettings& destination, const PresenceBoostSettings& source) noexcept {
  destination.enabled = source.enabled;
  destination.level = source.level;
}

void initState(PresenceBoostSettings& settings) noexcept {
  PresenceBoostState* st = settings.state;
  if (st == nullptr) return;
  st->sectionState[0] = st->sectionState[1] = 0.0f;
  reset(st->flushRing);
  registerWord(st->flushRing, &st->sectionState[0]);
  registerWord(st->flushRing, &st->sectionState[1]);
}

void bind(PresenceBoostSettings& settings, PresenceBoostState& state, RateClass rc) noexcept {
  settings.state = &state;
  state.coeffs = &coefficients(rc);
  initState(settings);
  copy(settings, settings);
}

}  // namespace presence

namespace shelf {

const FirstOrderCoeffs& coefficients(RateClass rc) noexcept { return kShelf[index(rc)]; }

void process(const ShelfBoostSettings& settings, ShelfBoostState& state, float* x, int32_t n) noexcept {
  if (settings.state == nullptr) {
    for (int32_t i = 0; i < n; ++i) x[i] = 0.0f;
    return;
  }
  firstOrderSection(*state.coeffs, &state.sectionState, x, n);
  const float level = settings.level;
  for (int32_t i = 0; i < n; ++i) x[i] = level * x[i];
  flushStep(state.flushRing);
}

void defaults(ShelfBoostSettings& settings) noexcept {
  settings.enabled = 1;
  settings.level = 0.4f;
}

void copy(ShelfBoostSettings& destination, const ShelfBoostSettings& source) noexcept {
  destination.enabled = source.enabled;
  destination.level = source.level;
}

void initState(ShelfBoostSettings& settings) noexcept {
  ShelfBoostState* st = settings.state;
  if (st == nullptr) return;
  st->sectionState = 0.0f;
  reset(st->flushRing);
  registerWord(st->flushRing, &st->sectionState);
}

void bind(ShelfBoostSettings& settings, ShelfBoostState& state, RateClass rc) noexcept {
  settings.state = &state;
  state.coeffs = &coefficients(rc);
  initState(settings);
  copy(settings, settings);
}

}  // namespace shelf
}  // namespace orla
