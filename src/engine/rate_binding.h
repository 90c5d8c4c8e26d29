// Binding: points the coefficient block at one RateTables, derives every coefficient from the settings and
// starts every filter from rest. The coefficient block then follows the settings through deriveCoeffs,
// which the host side runs after every change; the audio path reads both and writes only the state block.
#pragma once

#include "engine/control_block.h"
#include "engine/engine_blocks.h"
#include "virtualizer/rate_tables.h"

namespace orla {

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
