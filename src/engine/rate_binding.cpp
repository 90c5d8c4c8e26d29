/*
 * Takes the coefficient block from unbound to bound and keeps it in step with the settings,
 * leaving filter memories alone unless a binding or an explicit reset asks for it.
 */
#include "engine/rate_binding.h"

namespace orla {

void initCoeffs(CoeffBlock& coeffs) noexcept {
  coeffs = CoeffBlock{};
  crossover::initCoeffs(coeffs.crossover);
  coeffs.tables = nullptr;
}

void bindRateTables(const ControlBlock& cb, const RateTables& tables, CoeffBlock& coeffs,
                    StateBlock& state) noexcept {
  // The tables must be set first, because deriveCoeffs does nothing while the block is unbound.
  coeffs.tables = &tables;
  deriveCoeffs(cb, coeffs);
  resetStateBlock(state);
}

void resetStateBlock(StateBlock& state) noexcept {
  resetVirtualizerState(state);
  for (InterpolatorState& s : state.rateChange.up) resampler::resetState(s);
  for (DecimatorState& s : state.rateChange.down) resampler::resetState(s);
}

void deriveCoeffs(const ControlBlock& cb, CoeffBlock& coeffs) noexcept {
  if (isBound(coeffs)) deriveVirtualizerCoeffs(cb, *coeffs.tables, coeffs);
}

}  // namespace orla
