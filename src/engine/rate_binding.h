// The StateBlock holds every filter memory of the engine and references into the read-only coefficient
// tables of one rate class. Binding points every state record at a class's sets, clears every memory,
// rebuilds every flush ring and re-applies every setting.
#pragma once

#include <cstdint>

#include "blocks/bass_enhancer.h"
#include "blocks/boosts.h"
#include "blocks/filter_sections.h"
#include "blocks/output_limiter.h"
#include "blocks/rate_class.h"
#include "blocks/spatial_processor.h"
#include "engine/control_block.h"

namespace orla {

struct StereoPathState {
  SpatialState spatial;
  BassEnhancerState bass;
  ShelfBoostState leftShelf;
  ShelfBoostState rightShelf;
  LimiterState limiter;
  PresenceBoostState leftPresence;
  PresenceBoostState rightPresence;
};

/// Index of each crossover state pair in StateBlock::crossoverState.
enum CrossoverPair : int { kXoverLfe = 0, kXoverL, kXoverR, kXoverC, kXoverLs, kXoverRs };

struct StateBlock {
  BassEnhancerState lfeBass;
  PresenceBoostState centerPresence;
  ShelfBoostState centerShelf;
  StereoPathState stereoPath;
  float frontDiffShaping[3];
  float surroundSumShaping[3];
  float surroundDiffShaping[3];
  float crossoverState[6][2];  // LFE, L, R, C, Ls, Rs
  const FirstOrderCoeffs* shapingCoeffs[6];
  const BiquadCoeffs* crossoverLowpass;
  const BiquadCoeffs* crossoverLowpassSets[4];
  const BiquadCoeffs* crossoverHighpass;
  const BiquadCoeffs* crossoverHighpassSets[4];
  FlushRing<21> flushRing;
};

void bindRateClass(ControlBlock& cb, StateBlock& sb, RateClass rc) noexcept;
void bindStereoPath(StereoPathSettings& sp, StereoPathState& ss, RateClass rc) noexcept;
void initEngineState(ControlBlock& cb) noexcept;

}  // namespace orla
