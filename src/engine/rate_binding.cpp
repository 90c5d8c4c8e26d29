#include "engine/rate_binding.h"

#include "virtualizer/shaping.h"

namespace orla {

void bindRateClass(ControlBlock& cb, StateBlock& sb, RateClass rc) noexcept {
  bass::bind(cb.lfeBass, sb.lfeBass, rc);
  presence::bind(cb.centerPresence, sb.centerPresence, rc);
  shelf::bind(cb.centerShelf, sb.centerShelf, rc);
  bindStereoPath(cb.stereoPath, sb.stereoPath, rc);
  cb.stateBlock = &sb;

  // The class's shaping and crossover sets are referenced, never copied.
  const ShapingCrossoverSets& sets = shapingCrossoverSets(rc);
  for (int k = 0; k < 6; ++k) sb.shapingCoeffs[k] = &sets.shaping[k];
  for (int k = 0; k < 4; ++k) {
    sb.crossoverLowpassSets[k] = &sets.lowpass[k];
    sb.crossoverHighpassSets[k] = &sets.highpass[k];
  }
  // The pair in force moves to the new class at once, so that no choice (in range or not) can leave a
  // reference into another class's table, and the first binding always has a pair.
  int32_t f = cb.crossoverInForce;
  if (f < 0 || f >= 4) f = 0;
  sb.crossoverLowpass = sb.crossoverLowpassSets[f];
  sb.crossoverHighpass = sb.crossoverHighpassSets[f];

  initEngineState(cb);
  copySettings(cb, cb);
}

void bindStereoPath(StereoPathSettings& sp, StereoPathState& ss, RateClass rc) noexcept {
  bass::bind(sp.bass, ss.bass, rc);
  shelf::bind(sp.leftShelf, ss.leftShelf, rc);
  shelf::bind(sp.rightShelf, ss.rightShelf, rc);
  limiter::bind(sp.limiter, ss.limiter, rc);
  spatial::bind(sp.spatial, ss.spatial, rc);
  presence::bind(sp.leftPresence, ss.leftPresence, rc);
  presence::bind(sp.rightPresence, ss.rightPresence, rc);
  sp.state = &ss;
  copyStereoPathSettings(sp, sp);
}

void initEngineState(ControlBlock& cb) noexcept {
  if (cb.stateBlock == nullptr) return;
  StateBlock& sb = *cb.stateBlock;
  for (float& w : sb.frontDiffShaping) w = 0.0f;
  for (float& w : sb.surroundSumShaping) w = 0.0f;
  for (float& w : sb.surroundDiffShaping) w = 0.0f;
  for (auto& pair : sb.crossoverState) pair[0] = pair[1] = 0.0f;

  FlushRing<21>& ring = sb.flushRing;
  reset(ring);
  // The difference shaper's third word is registered before its second.
  registerWord(ring, &sb.frontDiffShaping[0]);
  registerWord(ring, &sb.frontDiffShaping[2]);
  registerWord(ring, &sb.frontDiffShaping[1]);
  for (float& w : sb.surroundSumShaping) registerWord(ring, &w);
  for (float& w : sb.surroundDiffShaping) registerWord(ring, &w);
  for (auto& pair : sb.crossoverState) {
    registerWord(ring, &pair[0]);
    registerWord(ring, &pair[1]);
  }
}

}  // namespace orla
