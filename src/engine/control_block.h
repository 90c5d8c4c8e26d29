// The engine's single settings record. Everything the host can change lives here, directly or inside the
// settings record of one effect block instance; the signal flow reads it on every block and never writes
// it. State and coefficient references point into the StateBlock once the record is bound.
#pragma once

#include <cstdint>

#include "blocks/bass_enhancer.h"
#include "blocks/boosts.h"
#include "blocks/output_limiter.h"
#include "blocks/spatial_processor.h"
#include "virtualizer/layouts.h"

namespace orla {

struct StateBlock;
struct StereoPathState;

struct StereoPathSettings {
  BassEnhancerSettings bass;
  ShelfBoostSettings leftShelf;
  ShelfBoostSettings rightShelf;
  LimiterSettings limiter;
  SpatialSettings spatial;
  PresenceBoostSettings leftPresence;
  PresenceBoostSettings rightPresence;
  StereoPathState* state;
};

struct ControlBlock {
  BassEnhancerSettings lfeBass;
  PresenceBoostSettings centerPresence;
  ShelfBoostSettings centerShelf;
  StereoPathSettings stereoPath;
  StateBlock* stateBlock;     // unset until the first rate binding
  int32_t processingEnabled;  // 0: the disabled-path down-mix
  float inputGain;
  float outputGain;
  float bypassGain;
  float surroundLevel;      // surround signals are scaled by 1 + surroundLevel
  InputLayout inputLayout;
  OutputMode outputMode;    // the default multichannel mode until parameter 6 is first set
  int32_t crossoverSelect;  // 0..3: 80, 120, 160, 200 Hz; other values keep the pair in force
  int32_t crossoverInForce; // index of the pair in force, 0..3; 0 (80 Hz) before any selection
};

/// Construction initialiser: clears every reference, then loads the defaults.
void initialize(ControlBlock& cb) noexcept;
/// Loads every default without touching references; when bound, ends with selectCrossover.
void loadDefaults(ControlBlock& cb) noexcept;
/// Copies every setting through the block copies and setters; references are never copied.
void copySettings(ControlBlock& destination, const ControlBlock& source) noexcept;
/// The stereo-path part of copySettings: every block record of the stereo path, in path order.
void copyStereoPathSettings(StereoPathSettings& destination, const StereoPathSettings& source) noexcept;
/// Stores the mode and keeps the spatial processor's headphone flag and difference equaliser in step.
void setOutputMode(ControlBlock& cb, OutputMode mode) noexcept;
/// Makes crossoverSelect (when 0..3) the pair in force and points the bound state at it.
void selectCrossover(ControlBlock& cb) noexcept;

}  // namespace orla
