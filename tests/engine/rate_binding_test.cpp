// Binding: every block reads the tables it is bound to, settings made before or after a binding render alike,
// every memory starts from rest, and the engine ring.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/engine_rig.h"

namespace orla {
namespace {

using test::EngineRig;
using test::kAllClasses;

// Renders noise on every plane, with a loud stretch that drives the limiter down and a quiet one in which it
// recovers, in blocks of 16 and 7 frames; returns the six output planes of every block in a row.
std::vector<float> render(EngineRig& rig, int blocks = 240) {
  std::mt19937 gen(61);
  std::uniform_real_distribution<float> dist(-0.4f, 0.4f);
  std::vector<float> out;
  for (int b = 0; b < blocks; ++b) {
    const int32_t n = b % 3 == 2 ? 7 : kBlockFrames;
    const float scale = (b >= 60 && b < 90) ? 6.0f : (b >= 150 ? 0.05f : 1.0f);
    for (int k = 0; k < kInputPlaneCount; ++k)
      for (int32_t i = 0; i < n; ++i) rig.p[k][i] = scale * dist(gen);
    rig.run(n);
    for (int k = 0; k < kOutputPlaneCount; ++k) out.insert(out.end(), rig.p[k], rig.p[k] + n);
  }
  return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

using Scene = void (*)(ControlBlock&);

void stereoPath(ControlBlock& cb) {
  cb.inputLayout = InputLayout::kStereo;
  setOutputMode(cb, OutputMode::kSpeakers);
}
void stereoPathHeadphones(ControlBlock& cb) {
  cb.inputLayout = InputLayout::kStereo;
  setOutputMode(cb, OutputMode::kHeadphones);
}
void stereoPathMonoBand(ControlBlock& cb) {
  stereoPath(cb);
  cb.stereoPath.spatial.mode = SpatialMode::kMonoBand;
}
void stereoPathCrossFeed(ControlBlock& cb) {
  stereoPath(cb);
  cb.stereoPath.spatial.mode = SpatialMode::kCrossFeed;
}
void sixChannels(ControlBlock& cb) {
  cb.inputLayout = InputLayout::kFivePointOne;
  setOutputMode(cb, OutputMode::kSixChannel);
}
void sixChannelsCrossover(ControlBlock& cb) {
  sixChannels(cb);
  cb.stereoPath.bass.enabled = 0;
  cb.lfeBass.enabled = 0;
  cb.crossover.choice = 2;
}
void sixChannelsLfeBass(ControlBlock& cb) {
  sixChannels(cb);
  cb.lfeBass.speakerSize = 6;
}

// Every block reads its coefficients through the binding: a copy of a class's tables renders exactly as
// the class's own, and a change to any one set of the copy changes the rendering that uses it. A block
// that kept reading a class table behind the binding's back would fail the second part.
TEST(RateBinding, EveryBlockReadsTheTablesItIsBoundTo) {
  struct Case {
    const char* name;
    Scene setup;
    void (*change)(RateTables&);
  };
  const Case cases[] = {
      {"stereo bass row", stereoPath, [](RateTables& t) { t.bass.rows[3].lowpass.p *= 0.999f; }},
      {"stereo bass resonator", stereoPath, [](RateTables& t) { t.bass.rows[3].resonator2.g *= 1.01f; }},
      {"bass attack", stereoPath, [](RateTables& t) { t.bass.attack *= 0.99f; }},
      {"bass release", stereoPath, [](RateTables& t) { t.bass.release *= 0.999f; }},
      {"LFE bass row", sixChannelsLfeBass, [](RateTables& t) { t.bass.rows[6].resonator1.g *= 1.01f; }},
      {"speaker difference equaliser", stereoPath, [](RateTables& t) { t.spatial.speakerDiff.c0 *= 1.01f; }},
      {"headphone difference equaliser", stereoPathHeadphones,
       [](RateTables& t) { t.spatial.headphoneDiff.c2 *= 1.01f; }},
      {"difference low-cut", stereoPath, [](RateTables& t) { t.spatial.diffAllpass.c0 *= 0.99f; }},
      {"band 1", stereoPathMonoBand, [](RateTables& t) { t.spatial.band[0].c0 *= 1.01f; }},
      {"band 2", stereoPathMonoBand, [](RateTables& t) { t.spatial.band[1].c0 *= 1.01f; }},
      {"band 3", stereoPathMonoBand, [](RateTables& t) { t.spatial.band[2].c0 *= 1.01f; }},
      {"sum all-pass", stereoPathMonoBand, [](RateTables& t) { t.spatial.sumSection.a *= 1.01f; }},
      {"cross-feed left 1", stereoPathCrossFeed, [](RateTables& t) { t.spatial.crossFeed[0].c0 *= 1.01f; }},
      {"cross-feed left 2", stereoPathCrossFeed, [](RateTables& t) { t.spatial.crossFeed[1].c1 *= 1.01f; }},
      {"cross-feed right", stereoPathCrossFeed, [](RateTables& t) { t.spatial.crossFeed[2].c0 *= 1.01f; }},
      {"stereo presence", stereoPath, [](RateTables& t) { t.presence.section.c0 *= 1.01f; }},
      {"center presence", sixChannels, [](RateTables& t) { t.presence.section.c0 *= 1.01f; }},
      {"stereo shelf", stereoPath, [](RateTables& t) { t.shelf.section.c0 *= 1.01f; }},
      {"center shelf", sixChannels, [](RateTables& t) { t.shelf.section.c1 *= 0.99f; }},
      {"limiter recovery", stereoPath, [](RateTables& t) { t.limiter.recovery *= 2.0f; }},
      {"difference shaper F0", sixChannels, [](RateTables& t) { t.shaping.stage[0].c0 *= 0.99f; }},
      {"difference shaper F1", sixChannels, [](RateTables& t) { t.shaping.stage[1].c0 *= 1.01f; }},
      {"difference shaper F2", sixChannels, [](RateTables& t) { t.shaping.stage[2].c0 *= 1.01f; }},
      {"surround shaper F3", sixChannels, [](RateTables& t) { t.shaping.stage[3].c0 *= 1.01f; }},
      {"surround shaper F4", sixChannels, [](RateTables& t) { t.shaping.stage[4].c0 *= 1.01f; }},
      {"surround shaper F5", sixChannels, [](RateTables& t) { t.shaping.stage[5].c0 *= 1.01f; }},
      {"crossover low-pass", sixChannelsCrossover, [](RateTables& t) { t.crossover.lowpass[2].c0 *= 1.01f; }},
      {"crossover high-pass", sixChannelsCrossover,
       [](RateTables& t) { t.crossover.highpass[2].c0 *= 1.01f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig byClass, byCopy, changed;
    RateTables copy = classTables(RateClass::k44100);
    RateTables altered = copy;
    c.change(altered);
    for (EngineRig* rig : {&byClass, &byCopy, &changed}) c.setup(*rig->cb);
    byClass.bind(RateClass::k44100);
    byCopy.bind(copy);
    changed.bind(altered);
    const std::vector<float> reference = render(byClass);
    EXPECT_TRUE(sameBits(render(byCopy), reference));
    EXPECT_FALSE(sameBits(render(changed), reference));
  }
}

// The coefficients derived from a setting do not depend on when it was made: a setting changed after the
// binding (and derived, as the host side does) renders exactly as the same setting made before it.
TEST(RateBinding, SettingsMadeBeforeOrAfterTheBindingRenderAlike) {
  struct Case {
    const char* name;
    Scene setup;
    void (*change)(ControlBlock&);
  };
  const Case cases[] = {
      {"stereo bass size", stereoPath, [](ControlBlock& cb) { cb.stereoPath.bass.speakerSize = 7; }},
      {"stereo bass level", stereoPath, [](ControlBlock& cb) { cb.stereoPath.bass.level = 0.9f; }},
      {"space level", stereoPathCrossFeed, [](ControlBlock& cb) { cb.stereoPath.spatial.spaceLevel = 0.2f; }},
      {"headphone output", stereoPath, [](ControlBlock& cb) { setOutputMode(cb, OutputMode::kHeadphones); }},
      {"speaker output", stereoPathHeadphones,
       [](ControlBlock& cb) { setOutputMode(cb, OutputMode::kSpeakers); }},
      {"LFE bass size and level", sixChannelsLfeBass,
       [](ControlBlock& cb) {
         cb.lfeBass.speakerSize = 2;
         cb.lfeBass.level = 0.05f;
       }},
      {"crossover choice", sixChannelsCrossover, [](ControlBlock& cb) { cb.crossover.choice = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig before, after;
    c.setup(*before.cb);
    c.change(*before.cb);
    before.bind(RateClass::k48000);
    c.setup(*after.cb);
    after.bind(RateClass::k48000);
    c.change(*after.cb);
    after.derive();
    EXPECT_TRUE(sameBits(render(after), render(before)));
  }
}

// Unbound, derivation does nothing: settings wait for the binding, which applies them.
TEST(RateBinding, DerivationWaitsForTheFirstBinding) {
  EngineRig rig;
  rig.cb->crossover.choice = 2;
  rig.derive();
  EXPECT_FALSE(isBound(*rig.coeffs));
  EXPECT_EQ(rig.coeffs->crossover.sets, nullptr);
  EXPECT_EQ(rig.coeffs->stereoPath.bass.table, nullptr);
  rig.bind(RateClass::k32000);
  EXPECT_TRUE(isBound(*rig.coeffs));
  EXPECT_EQ(rig.coeffs->crossover.pair, 2);
}

TEST(RateBinding, CrossoverPairInForceAcrossChoicesAndBindings) {
  enum Op { kBind, kChoose, kDefaults };
  struct Step {
    Op op;
    int32_t value;  // the class index for kBind, the choice for kChoose
    int32_t pair;   // the pair in force afterwards; -1 while unbound
  };
  const Step steps[] = {
      {kChoose, 7, -1},  // unbound: stored, nothing to point at
      {kBind, 1, 0},     // first binding with an out-of-range choice: 80 Hz
      {kChoose, 2, 2},  {kChoose, 5, 2}, {kChoose, -1, 2},   // out of range keeps the pair in force
      {kBind, 2, 2},                                         // the pair in force moves to the new class
      {kChoose, 3, 3},  {kBind, 0, 3},   {kDefaults, 0, 0},  // the defaults choose the 80 Hz pair again
      {kChoose, 1, 1},
  };
  EngineRig rig;
  RateClass bound = RateClass::k32000;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    switch (s.op) {
      case kBind:
        bound = static_cast<RateClass>(s.value);
        rig.bind(bound);
        break;
      case kChoose:
        // A new choice changes only the coefficients: the memories carry on into the new pair.
        for (auto& pair : rig.sb->crossover.words) pair[0] = pair[1] = 0.125f * static_cast<float>(i);
        rig.cb->crossover.choice = s.value;
        rig.derive();
        for (const auto& pair : rig.sb->crossover.words) {
          EXPECT_EQ(pair[0], 0.125f * static_cast<float>(i));
          EXPECT_EQ(pair[1], 0.125f * static_cast<float>(i));
        }
        break;
      case kDefaults:
        loadDefaults(*rig.cb);
        rig.derive();
        break;
    }
    if (s.pair < 0) {
      EXPECT_FALSE(isBound(*rig.coeffs));
      continue;
    }
    const CrossoverSets& sets = classTables(bound).crossover;
    EXPECT_EQ(rig.coeffs->crossover.pair, s.pair);
    EXPECT_EQ(rig.coeffs->crossover.lowpass, &sets.lowpass[s.pair]);
    EXPECT_EQ(rig.coeffs->crossover.highpass, &sets.highpass[s.pair]);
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
    EXPECT_EQ(rig.coeffs->stereoPath.limiter.table->recovery, c.recovery) << index(c.rc);
  }
}

// Puts every filter memory, envelope, servo gain, limiter gain and ring cursor away from rest.
void disturb(StateBlock& sb) {
  auto fill = [](float* w, int count, float v) {
    for (int i = 0; i < count; ++i) w[i] = v + 0.01f * i;
  };
  fill(sb.shaping.difference, 3, 0.1f);
  fill(sb.shaping.surroundSum, 3, 0.2f);
  fill(sb.shaping.surroundDiff, 3, 0.3f);
  fill(&sb.crossover.words[0][0], 12, 0.4f);
  sb.flushRing.cursor = 7;
  for (BassEnhancerState* b : {&sb.lfeBass, &sb.stereoPath.bass}) {
    fill(b->lowpassState, 2, 0.5f);
    fill(b->resonatorState1, 2, 0.6f);
    fill(b->resonatorState2, 2, 0.7f);
    b->envelope = 0.8f;
    b->gain = 2.5f;
    b->flushRing.cursor = 3;
  }
  for (PresenceBoostState* p :
       {&sb.centerPresence, &sb.stereoPath.leftPresence, &sb.stereoPath.rightPresence}) {
    fill(p->sectionState, 2, -0.5f);
    p->flushRing.cursor = 1;
  }
  for (ShelfBoostState* s : {&sb.centerShelf, &sb.stereoPath.leftShelf, &sb.stereoPath.rightShelf}) {
    s->sectionState[0] = -0.25f;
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
  for (float w : sb.shaping.difference) EXPECT_EQ(w, 0.0f);
  for (float w : sb.shaping.surroundSum) EXPECT_EQ(w, 0.0f);
  for (float w : sb.shaping.surroundDiff) EXPECT_EQ(w, 0.0f);
  for (const auto& pair : sb.crossover.words) {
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
    EXPECT_EQ(b->flushRing.cursor, 0);
  }
  for (const PresenceBoostState* p :
       {&sb.centerPresence, &sb.stereoPath.leftPresence, &sb.stereoPath.rightPresence}) {
    EXPECT_EQ(p->sectionState[0], 0.0f);
    EXPECT_EQ(p->sectionState[1], 0.0f);
    EXPECT_EQ(p->flushRing.cursor, 0);
  }
  for (const ShelfBoostState* s : {&sb.centerShelf, &sb.stereoPath.leftShelf, &sb.stereoPath.rightShelf}) {
    EXPECT_EQ(s->sectionState[0], 0.0f);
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
    rig.cb->crossover.choice = 3;
    rig.derive();
    disturb(*rig.sb);
    const ControlBlock settings = *rig.cb;
    rig.bind(c.second);
    expectAtRest(*rig.sb);
    EXPECT_EQ(std::memcmp(&settings, rig.cb.get(), sizeof(ControlBlock)), 0) << "binding changed a setting";
    EXPECT_EQ(rig.coeffs->stereoPath.bass.maxGain, 0.7f * 6.0f + 2.0f);
    EXPECT_EQ(rig.coeffs->crossover.pair, 3);
  }
}

TEST(RateBinding, EngineRingRegistersItsWordsInOrder) {
  EngineRig rig;
  rig.bind(RateClass::k48000);
  StateBlock& sb = *rig.sb;
  float* expected[21] = {&sb.shaping.difference[0], &sb.shaping.difference[2], &sb.shaping.difference[1]};
  int k = 3;
  for (float& w : sb.shaping.surroundSum) expected[k++] = &w;
  for (float& w : sb.shaping.surroundDiff) expected[k++] = &w;
  for (int pair : {kXoverLfe, kXoverL, kXoverR, kXoverC, kXoverLs, kXoverRs}) {
    expected[k++] = &sb.crossover.words[pair][0];
    expected[k++] = &sb.crossover.words[pair][1];
  }
  ASSERT_EQ(sb.flushRing.count, 21);
  EXPECT_EQ(sb.flushRing.cursor, 0);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(sb.flushRing.entries[i], expected[i]) << "entry " << i;

  // The first three flush steps reach the difference shaper's words 0, 2 and 1 in that order.
  for (float& w : sb.shaping.difference) w = 1e-20f;
  const int order[3] = {0, 2, 1};
  for (int step = 0; step < 3; ++step) {
    flushStep(sb.flushRing);
    for (int j = 0; j <= step; ++j) EXPECT_EQ(sb.shaping.difference[order[j]], 0.0f) << "step " << step;
    for (int j = step + 1; j < 3; ++j) EXPECT_EQ(sb.shaping.difference[order[j]], 1e-20f) << "step " << step;
  }
}

}  // namespace
}  // namespace orla
