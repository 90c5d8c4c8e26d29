// The engine's coefficient and state blocks: the virtualizer's records with what the engine adds to them
// (the bound tables, the resamplers' histories). The settings block is engine/control_block.h; binding
// and derivation are engine/rate_binding.h.
#pragma once

#include "blocks/resampler.h"
#include "virtualizer/multichannel.h"
#include "virtualizer/plane_layout.h"
#include "virtualizer/rate_tables.h"

namespace orla {

/// Every coefficient of the engine: references into the bound tables and the values derived from the
/// settings with them.
struct CoeffBlock : VirtualizerCoeffs {
  const RateTables* tables;  // unset until the first binding
};

/// The histories of the resamplers around the engine when it runs at a multiple of the configured rate: one
/// interpolator and one decimator per output plane.
struct RateChangeState {
  InterpolatorState up[kOutputPlaneCount];
  DecimatorState down[kOutputPlaneCount];
};

/// Every filter memory, envelope, gain and flush ring of the engine.
struct StateBlock : VirtualizerState {
  RateChangeState rateChange;
};

/// Construction initialiser: unbound, with the 80 Hz crossover pair in force.
void initCoeffs(CoeffBlock& coeffs) noexcept;
/// Whether a binding has taken place.
inline bool isBound(const CoeffBlock& coeffs) noexcept { return coeffs.tables != nullptr; }

}  // namespace orla
