// Binding: points the coefficient block at one RateTables, derives every coefficient from the settings and
// starts every filter from rest. The coefficient block then follows the settings through deriveCoeffs,
// which the host side runs after every change; the audio path reads both and writes only the state block.
#pragma once

#include "blocks/resampler.h"
#include "engine/control_block.h"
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

/// Binds to tables (which must outlive the binding): derives every coefficient from the settings and
/// starts every filter from rest. Settings are not touched.
void bindRateTables(const ControlBlock& cb, const RateTables& tables, CoeffBlock& coeffs,
                    StateBlock& state) noexcept;
/// Every filter memory, envelope, gain and resampler history from rest and every flush ring started over,
/// as a binding leaves them (also after a block that turned non-finite).
void resetStateBlock(StateBlock& state) noexcept;
/// Recomputes every coefficient from the settings and the bound tables; does nothing while unbound.
void deriveCoeffs(const ControlBlock& cb, CoeffBlock& coeffs) noexcept;

}  // namespace orla
