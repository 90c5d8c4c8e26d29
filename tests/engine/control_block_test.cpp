// Defaults, the settings self-copy, the output mode setter and the crossover selection.
#include <gtest/gtest.h>

#include "engine/engine_rig.h"
#include "virtualizer/shaping.h"

namespace orla {
namespace {

using test::EngineRig;

TEST(ControlBlockDefaults, EngineDefaultsOverrideBlockDefaults) {
  EngineRig rig;
  const ControlBlock& cb = *rig.cb;
  const StereoPathSettings& sp = cb.stereoPath;

  EXPECT_EQ(cb.lfeBass.enabled, 1);
  EXPECT_EQ(cb.lfeBass.speakerSize, 0);
  EXPECT_EQ(cb.lfeBass.level, 0.3f);  // the bass enhancer's own default is 0.6
  EXPECT_EQ(cb.centerPresence.enabled, 1);
  EXPECT_EQ(cb.centerPresence.level, 0.3f);
  EXPECT_EQ(cb.centerShelf.enabled, 1);
  EXPECT_EQ(cb.centerShelf.level, 0.5f);  // the stereo shelves keep 0.4

  EXPECT_EQ(sp.bass.enabled, 1);
  EXPECT_EQ(sp.bass.speakerSize, 3);
  EXPECT_EQ(sp.bass.level, 0.3f);
  for (const ShelfBoostSettings* s : {&sp.leftShelf, &sp.rightShelf}) {
    EXPECT_EQ(s->enabled, 1);
    EXPECT_EQ(s->level, 0.4f);
  }
  EXPECT_EQ(sp.limiter.enabled, 1);
  EXPECT_EQ(sp.limiter.depth, 0.75f);
  EXPECT_EQ(sp.spatial.enabled, 1);
  EXPECT_EQ(sp.spatial.spaceLevel, 0.8f);
  EXPECT_EQ(sp.spatial.centerLevel, 0.5f);
  EXPECT_EQ(sp.spatial.mode, SpatialMode::kMidSide);
  EXPECT_EQ(sp.spatial.headphone, 0);
  for (const PresenceBoostSettings* p : {&sp.leftPresence, &sp.rightPresence}) {
    EXPECT_EQ(p->enabled, 1);
    EXPECT_EQ(p->level, 0.3f);
  }

  EXPECT_EQ(cb.processingEnabled, 1);
  EXPECT_EQ(cb.inputGain, 0.5f);
  EXPECT_EQ(cb.outputGain, 1.0f);
  EXPECT_EQ(cb.bypassGain, 0.71f);
  EXPECT_EQ(cb.surroundLevel, 0.6f);
  EXPECT_EQ(cb.inputLayout, InputLayout::kFivePointOne);
  EXPECT_EQ(cb.outputMode, OutputMode::kDefaultMultichannel);
  EXPECT_EQ(cb.crossoverSelect, 0);
  EXPECT_EQ(cb.crossoverInForce, 0);

  // Nothing is bound yet.
  EXPECT_EQ(cb.stateBlock, nullptr);
  EXPECT_EQ(cb.lfeBass.state, nullptr);
  EXPECT_EQ(cb.centerPresence.state, nullptr);
  EXPECT_EQ(cb.centerShelf.state, nullptr);
  EXPECT_EQ(sp.state, nullptr);
  EXPECT_EQ(sp.bass.state, nullptr);
  EXPECT_EQ(sp.leftShelf.state, nullptr);
  EXPECT_EQ(sp.rightShelf.state, nullptr);
  EXPECT_EQ(sp.limiter.state, nullptr);
  EXPECT_EQ(sp.spatial.state, nullptr);
  EXPECT_EQ(sp.leftPresence.state, nullptr);
  EXPECT_EQ(sp.rightPresence.state, nullptr);
}

// Every setting of the record, references excluded.
void expectSameSettings(const ControlBlock& a, const ControlBlock& b) {
  auto bass = [](const BassEnhancerSettings& x, const BassEnhancerSettings& y) {
    EXPECT_EQ(x.enabled, y.enabled);
    EXPECT_EQ(x.speakerSize, y.speakerSize);
    EXPECT_EQ(x.level, y.level);
  };
  auto presence = [](const PresenceBoostSettings& x, const PresenceBoostSettings& y) {
    EXPECT_EQ(x.enabled, y.enabled);
    EXPECT_EQ(x.level, y.level);
  };
  auto shelf = [](const ShelfBoostSettings& x, const ShelfBoostSettings& y) {
    EXPECT_EQ(x.enabled, y.enabled);
    EXPECT_EQ(x.level, y.level);
  };
  bass(a.lfeBass, b.lfeBass);
  presence(a.centerPresence, b.centerPresence);
  shelf(a.centerShelf, b.centerShelf);
  bass(a.stereoPath.bass, b.stereoPath.bass);
  shelf(a.stereoPath.leftShelf, b.stereoPath.leftShelf);
  shelf(a.stereoPath.rightShelf, b.stereoPath.rightShelf);
  EXPECT_EQ(a.stereoPath.limiter.enabled, b.stereoPath.limiter.enabled);
  EXPECT_EQ(a.stereoPath.limiter.depth, b.stereoPath.limiter.depth);
  const SpatialSettings& sa = a.stereoPath.spatial;
  const SpatialSettings& sb = b.stereoPath.spatial;
  EXPECT_EQ(sa.enabled, sb.enabled);
  EXPECT_EQ(sa.spaceLevel, sb.spaceLevel);
  EXPECT_EQ(sa.centerLevel, sb.centerLevel);
  EXPECT_EQ(sa.mode, sb.mode);
  EXPECT_EQ(sa.headphone, sb.headphone);
  presence(a.stereoPath.leftPresence, b.stereoPath.leftPresence);
  presence(a.stereoPath.rightPresence, b.stereoPath.rightPresence);
  EXPECT_EQ(a.processingEnabled, b.processingEnabled);
  EXPECT_EQ(a.inputGain, b.inputGain);
  EXPECT_EQ(a.outputGain, b.outputGain);
  EXPECT_EQ(a.bypassGain, b.bypassGain);
  EXPECT_EQ(a.surroundLevel, b.surroundLevel);
  EXPECT_EQ(a.inputLayout, b.inputLayout);
  EXPECT_EQ(a.outputMode, b.outputMode);
  EXPECT_EQ(a.crossoverSelect, b.crossoverSelect);
}

// Moves every setting away from its default, as the parameter map would.
void setNonDefaults(ControlBlock& cb) {
  cb.lfeBass.enabled = 0;
  cb.lfeBass.speakerSize = 9;  // out of range: row 0
  cb.lfeBass.level = 0.45f;
  cb.centerPresence.level = 0.2f;
  cb.centerShelf.level = 0.65f;
  StereoPathSettings& sp = cb.stereoPath;
  sp.bass.speakerSize = 5;
  sp.bass.level = 0.8f;
  sp.leftShelf.level = sp.rightShelf.level = 1.0f;
  sp.limiter.depth = 0.3f;
  sp.spatial.enabled = 0;
  spatial::setSpace(sp.spatial, 0.25f);
  sp.spatial.centerLevel = 0.7f;
  sp.spatial.mode = SpatialMode::kCrossFeed;
  sp.leftPresence.level = sp.rightPresence.level = 0.9f;
  cb.processingEnabled = 0;
  cb.inputGain = 0.25f;
  cb.outputGain = 1.5f;
  cb.bypassGain = 0.5f;
  cb.surroundLevel = 0.1f;
  cb.inputLayout = InputLayout::kQuad;
  setOutputMode(cb, OutputMode::kHeadphones);
  cb.crossoverSelect = 2;
}

void expectBassDerived(const BassEnhancerSettings& s, RateClass rc, int row) {
  ASSERT_NE(s.state, nullptr);
  EXPECT_EQ(s.state->maxGain, s.level * 6.0f + 2.0f);
  EXPECT_EQ(s.state->lowpassCoeffs, &bass::sizeTable(rc)[row].lowpass);
  EXPECT_EQ(s.state->resonator1Coeffs, &bass::sizeTable(rc)[row].resonator1);
  EXPECT_EQ(s.state->resonator2Coeffs, &bass::sizeTable(rc)[row].resonator2);
}

TEST(ControlBlockCopy, BindingKeepsSettingsAndRecomputesDerivedValues) {
  // Settings made before the first binding are in force with the bound class's coefficients; so are
  // they after a re-binding to another class and after a further self-copy.
  EngineRig rig;
  setNonDefaults(*rig.cb);
  const ControlBlock before = *rig.cb;
  for (RateClass rc : {RateClass::k48000, RateClass::k32000}) {
    SCOPED_TRACE(index(rc));
    rig.bind(rc);
    for (int pass = 0; pass < 2; ++pass) {
      expectSameSettings(*rig.cb, before);
      expectBassDerived(rig.cb->lfeBass, rc, 0);
      expectBassDerived(rig.cb->stereoPath.bass, rc, 5);
      const SpatialState& ss = *rig.cb->stereoPath.spatial.state;
      EXPECT_FLOAT_EQ(ss.crossGain, 1.0f - 0.63f * 0.25f + 0.158f * 0.25f * 0.25f);
      EXPECT_EQ(ss.diffCoeffs, ss.headphoneDiffCoeffs);
      EXPECT_EQ(rig.sb->crossoverLowpass, &shapingCrossoverSets(rc).lowpass[2]);
      EXPECT_EQ(rig.sb->crossoverHighpass, &shapingCrossoverSets(rc).highpass[2]);
      copySettings(*rig.cb, *rig.cb);
    }
  }
}

TEST(ControlBlockCopy, CopyBetweenRecordsCarriesSettingsButNoReference) {
  EngineRig source;
  EngineRig destination;
  source.bind(RateClass::k32000);
  destination.bind(RateClass::k44100);
  setNonDefaults(*source.cb);
  copySettings(*destination.cb, *source.cb);
  expectSameSettings(*destination.cb, *source.cb);

  // The destination keeps its own state and its own class, with every derived value brought up to date.
  const ControlBlock& d = *destination.cb;
  StateBlock& dsb = *destination.sb;
  EXPECT_EQ(d.stateBlock, &dsb);
  EXPECT_EQ(d.lfeBass.state, &dsb.lfeBass);
  EXPECT_EQ(d.stereoPath.state, &dsb.stereoPath);
  EXPECT_EQ(d.stereoPath.spatial.state, &dsb.stereoPath.spatial);
  EXPECT_EQ(d.stereoPath.limiter.state, &dsb.stereoPath.limiter);
  expectBassDerived(d.lfeBass, RateClass::k44100, 0);
  expectBassDerived(d.stereoPath.bass, RateClass::k44100, 5);
  EXPECT_EQ(dsb.stereoPath.spatial.diffCoeffs, dsb.stereoPath.spatial.headphoneDiffCoeffs);
  EXPECT_EQ(dsb.crossoverLowpass, &shapingCrossoverSets(RateClass::k44100).lowpass[2]);
  EXPECT_EQ(dsb.crossoverHighpass, &shapingCrossoverSets(RateClass::k44100).highpass[2]);
}

TEST(ControlBlockCopy, SelfCopyOfTheDefaultsKeepsValuesAndMaxGain) {
  EngineRig rig;
  rig.bind(RateClass::k44100);
  const ControlBlock before = *rig.cb;
  copySettings(*rig.cb, *rig.cb);
  expectSameSettings(*rig.cb, before);
  EXPECT_EQ(rig.cb->stateBlock, before.stateBlock);
  EXPECT_EQ(rig.cb->stereoPath.state, before.stereoPath.state);
  EXPECT_EQ(rig.cb->lfeBass.state->maxGain, 0.3f * 6.0f + 2.0f);
  EXPECT_EQ(rig.cb->stereoPath.bass.state->maxGain, 0.3f * 6.0f + 2.0f);
}

TEST(ControlBlockOutputMode, HeadphoneFlagFollowsTheHeadphoneModeOnly) {
  const struct {
    OutputMode mode;
    int32_t headphone;
  } cases[] = {{OutputMode::kHeadphones, 1},
               {OutputMode::kSixChannel, 0},
               {OutputMode::kSpeakers, 0},
               {OutputMode::kDefaultMultichannel, 0}};
  EngineRig unbound;
  EngineRig bound;
  bound.bind(RateClass::k48000);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    setOutputMode(*unbound.cb, c.mode);
    EXPECT_EQ(unbound.cb->outputMode, c.mode);
    EXPECT_EQ(unbound.cb->stereoPath.spatial.headphone, c.headphone);

    setOutputMode(*bound.cb, c.mode);
    EXPECT_EQ(bound.cb->outputMode, c.mode);
    EXPECT_EQ(bound.cb->stereoPath.spatial.headphone, c.headphone);
    const SpatialState& ss = bound.sb->stereoPath.spatial;
    EXPECT_EQ(ss.diffCoeffs, c.headphone ? ss.headphoneDiffCoeffs : ss.speakerDiffCoeffs);
  }
}

TEST(ControlBlockCrossover, PairInForceFollowsSelectionAndBinding) {
  enum Op { kBind, kSelect, kDefaults };
  struct Step {
    Op op;
    int32_t value;  // the class index for kBind, crossoverSelect for kSelect
    RateClass boundClass;
    int expectedPair;
  };
  const Step steps[] = {
      {kSelect, 7, RateClass::k32000, -1},  // unbound: stored, nothing to point at
      {kBind, 1, RateClass::k44100, 0},     // first binding with an out-of-range choice: 80 Hz
      {kSelect, 2, RateClass::k44100, 2},
      {kSelect, 5, RateClass::k44100, 2},   // out of range keeps the pair in force
      {kSelect, -1, RateClass::k44100, 2},
      {kBind, 2, RateClass::k48000, 2},     // the pair in force moves to the new class
      {kSelect, 3, RateClass::k48000, 3},
      {kBind, 0, RateClass::k32000, 3},
      {kDefaults, 0, RateClass::k32000, 0}, // the defaults re-select the 80 Hz pair
      {kSelect, 1, RateClass::k32000, 1},
  };
  EngineRig rig;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    switch (s.op) {
      case kBind: rig.bind(static_cast<RateClass>(s.value)); break;
      case kSelect:
        // A new choice changes only the references: the memories carry on into the new pair.
        for (auto& pair : rig.sb->crossoverState) pair[0] = pair[1] = 0.125f * static_cast<float>(i);
        rig.cb->crossoverSelect = s.value;
        selectCrossover(*rig.cb);
        EXPECT_EQ(rig.cb->crossoverSelect, s.value);  // stored and read back unchanged
        for (const auto& pair : rig.sb->crossoverState) {
          EXPECT_EQ(pair[0], 0.125f * static_cast<float>(i));
          EXPECT_EQ(pair[1], 0.125f * static_cast<float>(i));
        }
        break;
      case kDefaults: loadDefaults(*rig.cb); break;
    }
    if (s.expectedPair < 0) {
      EXPECT_EQ(rig.cb->stateBlock, nullptr);
      continue;
    }
    const ShapingCrossoverSets& sets = shapingCrossoverSets(s.boundClass);
    EXPECT_EQ(rig.cb->crossoverInForce, s.expectedPair);
    EXPECT_EQ(rig.sb->crossoverLowpass, &sets.lowpass[s.expectedPair]);
    EXPECT_EQ(rig.sb->crossoverHighpass, &sets.highpass[s.expectedPair]);
  }
}

TEST(ControlBlockCrossover, ChoiceBeforeTheFirstBindingIsInForceAfterIt) {
  EngineRig rig;
  rig.cb->crossoverSelect = 1;
  rig.bind(RateClass::k44100);
  EXPECT_EQ(rig.sb->crossoverLowpass, &shapingCrossoverSets(RateClass::k44100).lowpass[1]);
  EXPECT_EQ(rig.sb->crossoverHighpass, &shapingCrossoverSets(RateClass::k44100).highpass[1]);
}

TEST(ControlBlockDefaults, ReloadOnABoundRecordKeepsFilterState) {
  EngineRig rig;
  rig.bind(RateClass::k48000);
  setNonDefaults(*rig.cb);
  rig.sb->frontDiffShaping[1] = 0.25f;
  rig.sb->crossoverState[kXoverC][0] = -0.5f;
  rig.sb->lfeBass.lowpassState[0] = 0.125f;
  rig.sb->stereoPath.leftShelf.sectionState = 0.375f;

  loadDefaults(*rig.cb);
  EngineRig fresh;
  expectSameSettings(*rig.cb, *fresh.cb);
  expectBassDerived(rig.cb->lfeBass, RateClass::k48000, 0);
  expectBassDerived(rig.cb->stereoPath.bass, RateClass::k48000, 3);
  EXPECT_FLOAT_EQ(rig.sb->stereoPath.spatial.crossGain, 1.0f - 0.63f * 0.8f + 0.158f * 0.8f * 0.8f);
  EXPECT_EQ(rig.cb->stereoPath.spatial.state->diffCoeffs, rig.sb->stereoPath.spatial.speakerDiffCoeffs);
  EXPECT_EQ(rig.sb->frontDiffShaping[1], 0.25f);
  EXPECT_EQ(rig.sb->crossoverState[kXoverC][0], -0.5f);
  EXPECT_EQ(rig.sb->lfeBass.lowpassState[0], 0.125f);
  EXPECT_EQ(rig.sb->stereoPath.leftShelf.sectionState, 0.375f);
}

}  // namespace
}  // namespace orla
