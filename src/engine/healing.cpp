/*
 * Reduces the filter memories of the path that just ran to one word of flags, and puts the engine
 * back to rest when asked. The flagsOf overloads each cover one block's state, and two path
 * functions join them with OR, so a single bad word makes the result non-zero. A filter added to a
 * path needs its words added to that path's function, or an infinity in them would go unnoticed
 * until it reached an output.
 */
#include "engine/healing.h"

#include "blocks/buffer_ops.h"
#include "blocks/finite.h"
#include "virtualizer/plane_layout.h"

namespace orla {
namespace {

uint32_t flagsOf(const BassEnhancerState& s) noexcept {
  return nonFiniteFlags(s.lowpassState, 2) | nonFiniteFlags(s.resonatorState1, 2) |
         nonFiniteFlags(s.resonatorState2, 2) | nonFiniteFlag(s.envelope);
}

template <class Kind>
uint32_t flagsOf(const BoostState<Kind>& s) noexcept {
  return nonFiniteFlags(s.sectionState, Kind::kWords);
}

uint32_t flagsOf(const SpatialState& s) noexcept {
  return nonFiniteFlags(s.diffBiquadState, 2) | nonFiniteFlag(s.diffAllpassState) |
         nonFiniteFlag(s.sumSectionState) | nonFiniteFlags(s.sharedState, 6);
}

// The stereo path runs every block of the stereo path's state.
uint32_t stereoPathFlags(const StereoPathState& s) noexcept {
  return flagsOf(s.spatial) | flagsOf(s.bass) | flagsOf(s.leftShelf) | flagsOf(s.rightShelf) |
         nonFiniteFlag(s.limiter.gain) | flagsOf(s.leftPresence) | flagsOf(s.rightPresence);
}

uint32_t crossoverFlags(const StateBlock& s) noexcept {
  uint32_t flags = 0;
  for (const float* pair : s.crossoverState) flags |= nonFiniteFlags(pair, 2);
  // These words are double precision and are tested one at a time. Both crossover sets are tested,
  // whichever of them the current rate uses.
  for (const double* pair : s.wideCrossoverState) flags |= nonFiniteFlag(pair[0]) | nonFiniteFlag(pair[1]);
  return flags;
}

// The network runs its own shapers and crossover, the center and LFE blocks, and of the stereo path's the
// bass enhancer and the presence pair.
uint32_t networkFlags(const StateBlock& s) noexcept {
  const StereoPathState& sp = s.stereoPath;
  return flagsOf(s.lfeBass) | flagsOf(s.centerPresence) | flagsOf(s.centerShelf) | flagsOf(sp.bass) |
         flagsOf(sp.leftPresence) | flagsOf(sp.rightPresence) | nonFiniteFlags(s.frontDiffShaping, 3) |
         nonFiniteFlags(s.surroundSumShaping, 3) | nonFiniteFlags(s.surroundDiffShaping, 3) |
         nonFiniteFlags(s.headphoneCorrectionState, 2) |
         crossoverFlags(s);
}

}  // namespace

uint32_t nonFiniteStateFlags(const ControlBlock& cb, const StateBlock& state) noexcept {
  if (cb.processingEnabled == 0) return 0;
  // The settings must still be those the block ran with, or the words tested would belong to the
  // other path.
  return usesStereoPath(cb) ? stereoPathFlags(state.stereoPath) : networkFlags(state);
}

void healBlock(StateBlock& state, float* const* planes, int32_t n) noexcept {
  // Both steps are needed: clearing the planes alone would leave the bad value circulating in a
  // recursive filter, and resetting the state alone would still put out the bad samples.
  resetStateBlock(state);
  for (int k = 0; k < kOutputPlaneCount; ++k) clearRun(planes[k], n);
}

}  // namespace orla
