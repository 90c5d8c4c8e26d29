// The multichannel virtualizer: the stereo branch into the stereo path, or the virtual-surround network
// with its shapers, center, front and LFE blocks and the bass-management crossover. It owns the three
// records of everything it runs: settings (host side), coefficients (derived at binding and on every
// settings change) and state (audio path only).
#pragma once

#include <cstdint>

#include "blocks/bass_enhancer.h"
#include "blocks/boosts.h"
#include "blocks/filter_sections.h"
#include "virtualizer/crossover.h"
#include "virtualizer/layouts.h"
#include "virtualizer/rate_tables.h"
#include "virtualizer/shaping.h"
#include "virtualizer/stereo_path.h"

namespace orla {

struct VirtualizerSettings {
  BassEnhancerSettings lfeBass;        // bass enhancer of the LFE plane
  PresenceBoostSettings centerPresence;
  ShelfBoostSettings centerShelf;
  StereoPathSettings stereoPath;       // its bass enhancer and presence pair also serve the front pair
  float surroundLevel;                 // surround signals are scaled by 1 + surroundLevel
  InputLayout inputLayout;
  OutputMode outputMode;               // set through setOutputMode
  int32_t crossoverSelect;             // 0..3: 80, 120, 160, 200 Hz; other values keep the pair in force
};

struct VirtualizerCoeffs {
  BassEnhancerCoeffs lfeBass;
  PresenceBoostCoeffs centerPresence;
  ShelfBoostCoeffs centerShelf;
  StereoPathCoeffs stereoPath;
  ShapingCoeffs shaping;
  CrossoverCoeffs crossover;
};

struct VirtualizerState {
  BassEnhancerState lfeBass;
  PresenceBoostState centerPresence;
  ShelfBoostState centerShelf;
  StereoPathState stereoPath;
  float frontDiffShaping[3];     // the difference shaper, word k for stage F(k)
  float surroundSumShaping[3];   // the surround shaper on the surround sum, words for F3..F5
  float surroundDiffShaping[3];  // the surround shaper on the surround difference
  float crossoverState[6][2];    // one section state per plane, in CrossoverPlane order
  FlushRing<21> flushRing;       // over the 21 words above
  double wideCrossoverState[6][2];
  float headphoneCorrectionState[2];  // the headphone difference feed's correction, where sets have one  // the same, for sets that keep double-precision words
};

/// Every block's own defaults, then the virtualizer's where they differ.
void loadVirtualizerDefaults(VirtualizerSettings& settings) noexcept;

/// Stores the mode and keeps the spatial processor's headphone flag in step (its coefficients follow at
/// the next derivation).
void setOutputMode(VirtualizerSettings& settings, OutputMode mode) noexcept;

/// Derives every coefficient from the settings and the tables (which must outlive the coefficients): the
/// references into the tables, the selected rows, maximum gains, cross gain and crossover pair.
void deriveVirtualizerCoeffs(const VirtualizerSettings& settings, const RateTables& tables,
                             VirtualizerCoeffs& coeffs) noexcept;

/// Every filter memory, envelope and gain from rest, every ring started over.
void resetVirtualizerState(VirtualizerState& state) noexcept;

/// Whether a block takes the stereo path (stereo layout to speakers or headphones) instead of the network.
inline bool usesStereoPath(const VirtualizerSettings& settings) noexcept {
  return settings.inputLayout == InputLayout::kStereo && isStereo(settings.outputMode);
}

/// Renders one block of n frames (0 to 16) in place on the planes (by plane index); work is the engine's
/// work area. Ends with one flush step of the virtualizer's own ring. Unbound, nothing is rendered.
void runVirtualizer(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
                    VirtualizerState& state, float* const* planes, float* work, int32_t n) noexcept;

}  // namespace orla
