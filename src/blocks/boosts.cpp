#include "blocks/boosts.h"

#include "blocks/buffer_ops.h"

namespace orla {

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

template void derive(const PresenceTable&, PresenceBoostCoeffs&) noexcept;
template void derive(const ShelfTable&, ShelfBoostCoeffs&) noexcept;
template void resetState(PresenceBoostState&) noexcept;
template void resetState(ShelfBoostState&) noexcept;
}  // namespace boosts
}  // namespace orla
