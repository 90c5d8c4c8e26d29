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

uint32_t flagsOf(const StereoPathState& s) noexcept {
  return flagsOf(s.spatial) | flagsOf(s.bass) | flagsOf(s.leftShelf) | flagsOf(s.rightShelf) |
         nonFiniteFlag(s.limiter.gain) | flagsOf(s.leftPresence) | flagsOf(s.rightPresence);
}

}  // namespace

uint32_t nonFiniteStateFlags(const StateBlock& s) noexcept {
  return flagsOf(s.lfeBass) | flagsOf(s.centerPresence) | flagsOf(s.centerShelf) | flagsOf(s.stereoPath) |
         nonFiniteFlags(s.frontDiffShaping, 3) | nonFiniteFlags(s.surroundSumShaping, 3) |
         nonFiniteFlags(s.surroundDiffShaping, 3) | nonFiniteFlags(&s.crossoverState[0][0], 12);
}

void healBlock(StateBlock& state, float* const* planes, int32_t n) noexcept {
  resetStateBlock(state);
  for (int k = 0; k < kOutputPlaneCount; ++k) clearRun(planes[k], n);
}

}  // namespace orla
