#include "blocks/boosts.h"

#include "blocks/buffer_ops.h"

namespace orla {

void PresenceKind::filter(const Section& section, float* words, float* x, int32_t n) noexcept {
  biquadSection(section, words, x, x, n);
}

void ShelfKind::filter(const Section& section, float* words, float* x, int32_t n) noexcept {
  firstOrderSection(section, words, x, n);
}

namespace boosts {

void defaults(BoostSettings& settings) noexcept {
  settings.enabled = 1;
  settings.level = static_cast<float>(exact::kDefaultLevel);
}

template <class Kind>
void derive(const BoostTable<Kind>& table, BoostCoeffs<Kind>& coeffs) noexcept {
  coeffs.table = &table;
}

template <class Kind>
void resetState(BoostState<Kind>& state) noexcept {
  for (float& word : state.sectionState) word = 0.0f;
  reset(state.flushRing);
  for (float& word : state.sectionState) registerWord(state.flushRing, &word);
}

template <class Kind>
void process(const BoostSettings& settings, const BoostCoeffs<Kind>& coeffs, BoostState<Kind>& state, float* x,
             int32_t n) noexcept {
  if (coeffs.table == nullptr) {
    // Never bound: no filter to run, so the boost is silent and the channel passes unchanged.
    clearRun(x, n);
    return;
  }
  Kind::filter(coeffs.table->section, state.sectionState, x, n);
  scaleRun(x, settings.level * Kind::kScale, n);
  flushStep(state.flushRing);
}

template void derive(const PresenceTable&, PresenceBoostCoeffs&) noexcept;
template void derive(const ShelfTable&, ShelfBoostCoeffs&) noexcept;
template void resetState(PresenceBoostState&) noexcept;
template void resetState(ShelfBoostState&) noexcept;
template void process(const BoostSettings&, const PresenceBoostCoeffs&, PresenceBoostState&, float*,
                      int32_t) noexcept;
template void process(const BoostSettings&, const ShelfBoostCoeffs&, ShelfBoostState&, float*,
                      int32_t) noexcept;

}  // namespace boosts
}  // namespace orla
