// Binding: references into the bound class's tables, every memory from rest, and the engine ring.
#include <gtest/gtest.h>

#include "engine/engine_rig.h"
#include "virtualizer/shaping.h"

namespace orla {
namespace {

using test::EngineRig;
using test::kAllClasses;

TEST(RateBinding, ReferencesPointIntoTheBoundClass) {
  for (RateClass rc : kAllClasses) {
    SCOPED_TRACE(index(rc));
    EngineRig rig;
    rig.bind(rc);
    const ControlBlock& cb = *rig.cb;
    StateBlock& sb = *rig.sb;
    EXPECT_EQ(cb.stateBlock, &sb);
    EXPECT_EQ(cb.lfeBass.state, &sb.lfeBass);
    EXPECT_EQ(cb.centerPresence.state, &sb.centerPresence);
    EXPECT_EQ(cb.centerShelf.state, &sb.centerShelf);
    const StereoPathSettings& sp = cb.stereoPath;
    StereoPathState& ss = sb.stereoPath;
    EXPECT_EQ(sp.state, &ss);
    EXPECT_EQ(sp.bass.state, &ss.bass);
    EXPECT_EQ(sp.leftShelf.state, &ss.leftShelf);
    EXPECT_EQ(sp.rightShelf.state, &ss.rightShelf);
    EXPECT_EQ(sp.limiter.state, &ss.limiter);
    EXPECT_EQ(sp.spatial.state, &ss.spatial);
    EXPECT_EQ(sp.leftPresence.state, &ss.leftPresence);
    EXPECT_EQ(sp.rightPresence.state, &ss.rightPresence);

    // Referenced, not copied.
    const ShapingCrossoverSets& sets = shapingCrossoverSets(rc);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(sb.shapingCoeffs[k], &sets.shaping[k]);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(sb.crossoverLowpassSets[k], &sets.lowpass[k]);
      EXPECT_EQ(sb.crossoverHighpassSets[k], &sets.highpass[k]);
    }
    EXPECT_EQ(sb.crossoverLowpass, &sets.lowpass[0]);
    EXPECT_EQ(sb.crossoverHighpass, &sets.highpass[0]);
    EXPECT_EQ(sb.centerShelf.coeffs, &shelf::coefficients(rc));
    EXPECT_EQ(sb.centerPresence.coeffs, &presence::coefficients(rc));
    EXPECT_EQ(ss.limiter.recovery, limiter::recoveryFor(rc));
  }
}

TEST(RateBinding, LimiterRecoveryPerClass) {
  const struct {
    RateClass rc;
    float recovery;
  } cases[] = {{RateClass::k32000, 3.59779574e-06f},
               {RateClass::k44100, 2.61064542e-06f},
               {RateClass::k48000, 2.39853034e-06f}};
  for (const auto& c : cases) {
    EngineRig rig;
    rig.bind(c.rc);
    EXPECT_EQ(rig.sb->stereoPath.limiter.recovery, c.recovery) << index(c.rc);
  }
}

// Puts every filter memory, envelope, servo gain, limiter gain and ring cursor away from rest.
void disturb(StateBlock& sb) {
  auto fill = [](float* w, int count, float v) {
    for (int i = 0; i < count; ++i) w[i] = v + 0.01f * i;
  };
  fill(sb.frontDiffShaping, 3, 0.1f);
  fill(sb.surroundSumShaping, 3, 0.2f);
  fill(sb.surroundDiffShaping, 3, 0.3f);
  fill(&sb.crossoverState[0][0], 12, 0.4f);
  sb.flushRing.cursor = 7;
  for (BassEnhancerState* b : {&sb.lfeBass, &sb.stereoPath.bass}) {
    fill(b->lowpassState, 2, 0.5f);
    fill(b->resonatorState1, 2, 0.6f);
    fill(b->resonatorState2, 2, 0.7f);
    b->envelope = 0.8f;
    b->gain = 2.5f;
    b->envelopeScale = 0.9f;
    b->flushRing.cursor = 3;
  }
  for (PresenceBoostState* p : {&sb.centerPresence, &sb.stereoPath.leftPresence, &sb.stereoPath.rightPresence}) {
    fill(p->sectionState, 2, -0.5f);
    p->flushRing.cursor = 1;
  }
  for (ShelfBoostState* s : {&sb.centerShelf, &sb.stereoPath.leftShelf, &sb.stereoPath.rightShelf}) {
    s->sectionState = -0.25f;
  }
  SpatialState& sp = sb.stereoPath.spatial;
  fill(sp.diffBiquadState, 2, -0.1f);
  sp.diffAllpassState = -0.2f;
  sp.sumSectionState = -0.3f;
  fill(sp.sharedState, 6, -0.4f);
  sp.flushRing.cursor = 4;
  sb.stereoPath.limiter.gain = 0.4375f;
}

void expectAtRest(const StateBlock& sb) {
  for (float w : sb.frontDiffShaping) EXPECT_EQ(w, 0.0f);
  for (float w : sb.surroundSumShaping) EXPECT_EQ(w, 0.0f);
  for (float w : sb.surroundDiffShaping) EXPECT_EQ(w, 0.0f);
  for (const auto& pair : sb.crossoverState) {
    EXPECT_EQ(pair[0], 0.0f);
    EXPECT_EQ(pair[1], 0.0f);
  }
  EXPECT_EQ(sb.flushRing.cursor, 0);
  for (const BassEnhancerState* b : {&sb.lfeBass, &sb.stereoPath.bass}) {
    for (float w : b->lowpassState) EXPECT_EQ(w, 0.0f);
    for (float w : b->resonatorState1) EXPECT_EQ(w, 0.0f);
    for (float w : b->resonatorState2) EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(b->envelope, 0.0f);
    EXPECT_EQ(b->gain, 0.0f);
    EXPECT_EQ(b->envelopeScale, 0.0f);
    EXPECT_EQ(b->flushRing.cursor, 0);
  }
  for (const PresenceBoostState* p :
       {&sb.centerPresence, &sb.stereoPath.leftPresence, &sb.stereoPath.rightPresence}) {
    EXPECT_EQ(p->sectionState[0], 0.0f);
    EXPECT_EQ(p->sectionState[1], 0.0f);
    EXPECT_EQ(p->flushRing.cursor, 0);
  }
  for (const ShelfBoostState* s : {&sb.centerShelf, &sb.stereoPath.leftShelf, &sb.stereoPath.rightShelf}) {
    EXPECT_EQ(s->sectionState, 0.0f);
  }
  const SpatialState& sp = sb.stereoPath.spatial;
  EXPECT_EQ(sp.diffBiquadState[0], 0.0f);
  EXPECT_EQ(sp.diffBiquadState[1], 0.0f);
  EXPECT_EQ(sp.diffAllpassState, 0.0f);
  EXPECT_EQ(sp.sumSectionState, 0.0f);
  for (float w : sp.sharedState) EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(sp.flushRing.cursor, 0);
  EXPECT_EQ(sb.stereoPath.limiter.gain, 1.0f);
}

TEST(RateBinding, RebindingStartsEveryFilterFromRestAndKeepsSettings) {
  const struct {
    RateClass first, second;
  } cases[] = {{RateClass::k44100, RateClass::k44100},
               {RateClass::k48000, RateClass::k32000},
               {RateClass::k32000, RateClass::k48000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << index(c.first) << " then " << index(c.second));
    EngineRig rig;
    rig.bind(c.first);
    rig.cb->stereoPath.bass.level = 0.7f;
    rig.cb->inputLayout = InputLayout::kStereoNetwork;
    rig.cb->crossoverSelect = 3;
    disturb(*rig.sb);
    rig.bind(c.second);
    expectAtRest(*rig.sb);
    EXPECT_EQ(rig.cb->stereoPath.bass.level, 0.7f);
    EXPECT_EQ(rig.sb->stereoPath.bass.maxGain, 0.7f * 6.0f + 2.0f);
    EXPECT_EQ(rig.cb->inputLayout, InputLayout::kStereoNetwork);
    EXPECT_EQ(rig.sb->crossoverHighpass, &shapingCrossoverSets(c.second).highpass[3]);
  }
}

TEST(RateBinding, EngineRingRegistersItsWordsInOrder) {
  EngineRig rig;
  rig.bind(RateClass::k48000);
  StateBlock& sb = *rig.sb;
  float* expected[21] = {&sb.frontDiffShaping[0], &sb.frontDiffShaping[2], &sb.frontDiffShaping[1]};
  int k = 3;
  for (float& w : sb.surroundSumShaping) expected[k++] = &w;
  for (float& w : sb.surroundDiffShaping) expected[k++] = &w;
  for (int pair : {kXoverLfe, kXoverL, kXoverR, kXoverC, kXoverLs, kXoverRs}) {
    expected[k++] = &sb.crossoverState[pair][0];
    expected[k++] = &sb.crossoverState[pair][1];
  }
  ASSERT_EQ(sb.flushRing.count, 21);
  EXPECT_EQ(sb.flushRing.cursor, 0);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(sb.flushRing.entries[i], expected[i]) << "entry " << i;

  // The first three flush steps reach the difference shaper's words 0, 2 and 1 in that order.
  for (float& w : sb.frontDiffShaping) w = 1e-20f;
  const int order[3] = {0, 2, 1};
  for (int step = 0; step < 3; ++step) {
    flushStep(sb.flushRing);
    for (int j = 0; j <= step; ++j) EXPECT_EQ(sb.frontDiffShaping[order[j]], 0.0f) << "step " << step;
    for (int j = step + 1; j < 3; ++j) EXPECT_EQ(sb.frontDiffShaping[order[j]], 1e-20f) << "step " << step;
  }
}

}  // namespace
}  // namespace orla
