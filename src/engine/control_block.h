// The engine's settings record. Everything the host can change lives here, directly or inside the
// settings record of one block instance; the signal flow reads it on every block and never writes it.
// It holds no references: coefficients derived from it live in the coefficient block, filter memories in
// the state block.
#pragma once

#include <cstdint>

#include "virtualizer/multichannel.h"

namespace orla {

/// The virtualizer's settings and the input stage's, gains and bypass down-mix.
struct ControlBlock : VirtualizerSettings {
  int32_t processingEnabled;  // 0: the disabled-path down-mix
  float inputGain;
  float outputGain;
  float bypassGain;
};

/// Construction initialiser: gives every field a defined value, then loads the defaults.
void initialize(ControlBlock& cb) noexcept;
/// Loads every default: the virtualizer's (block defaults, then its own where they differ) and the
/// input stage's.
void loadDefaults(ControlBlock& cb) noexcept;

}  // namespace orla
