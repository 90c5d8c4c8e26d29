// The settings record: where the engine's defaults depart from the blocks' own, what the record carries that
// no parameter shows, and the output mode setter.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine_rig.h"

namespace orla {
namespace {

using test::EngineRig;

void expectSame(const BassEnhancerSettings& a, const BassEnhancerSettings& b) {
  EXPECT_EQ(a.enabled, b.enabled);
  EXPECT_EQ(a.speakerSize, b.speakerSize);
  EXPECT_EQ(a.level, b.level);
}
void expectSame(const BoostSettings& a, const BoostSettings& b) {
  EXPECT_EQ(a.enabled, b.enabled);
  EXPECT_EQ(a.level, b.level);
}

// The defaults are the blocks' own except where the engine sets its own level or size; every value the
// host can read back is checked in host units by the parameter map's tests.
TEST(ControlBlockDefaults, BlockDefaultsWithTheEngineOverrides) {
  EngineRig rig;
  const ControlBlock& cb = *rig.cb;
  const StereoPathSettings& sp = cb.stereoPath;

  BassEnhancerSettings bass{};
  bass::defaults(bass);
  BoostSettings boost{};
  boosts::defaults(boost);
  LimiterSettings limiter{};
  limiter::defaults(limiter);
  SpatialSettings spatial{};
  spatial::defaults(spatial);
  ASSERT_NE(bass.level, 0.3f);
  ASSERT_NE(bass.speakerSize, 3);
  ASSERT_NE(boost.level, 0.3f);
  ASSERT_NE(boost.level, 0.5f);

  BassEnhancerSettings lfeBass = bass, stereoBass = bass;
  lfeBass.level = 0.3f;
  stereoBass.level = 0.3f;
  stereoBass.speakerSize = 3;  // the 150 Hz row
  BoostSettings presence = boost, centerShelf = boost;
  presence.level = 0.3f;
  centerShelf.level = 0.5f;  // the stereo shelves keep the block default
  {
    SCOPED_TRACE("LFE bass");
    expectSame(cb.lfeBass, lfeBass);
  }
  {
    SCOPED_TRACE("stereo bass");
    expectSame(sp.bass, stereoBass);
  }
  for (const BoostSettings* p : {&cb.centerPresence, &sp.leftPresence, &sp.rightPresence}) {
    SCOPED_TRACE("presence");
    expectSame(*p, presence);
  }
  {
    SCOPED_TRACE("center shelf");
    expectSame(cb.centerShelf, centerShelf);
  }
  for (const BoostSettings* s : {&sp.leftShelf, &sp.rightShelf}) {
    SCOPED_TRACE("stereo shelf");
    expectSame(*s, boost);
  }
  EXPECT_EQ(sp.limiter.enabled, limiter.enabled);
  EXPECT_EQ(sp.limiter.depth, limiter.depth);
  EXPECT_EQ(sp.spatial.enabled, spatial.enabled);
  EXPECT_EQ(sp.spatial.spaceLevel, spatial.spaceLevel);
  EXPECT_EQ(sp.spatial.centerLevel, spatial.centerLevel);
  EXPECT_EQ(sp.spatial.mode, spatial.mode);

  // Settings no parameter reads back as such: the construction default output mode (it reads back like
  // the speaker mode) with its speaker equaliser.
  EXPECT_EQ(cb.outputMode, OutputMode::kFreshFivePlane);
  EXPECT_EQ(sp.spatial.headphone, 0);
  EXPECT_EQ(cb.inputLayout, InputLayout::kFivePointOne);
}

TEST(ControlBlockDefaults, ReloadRestoresEverySetting) {
  // loadDefaults on a record that was changed everywhere gives the record a fresh engine has.
  EngineRig changed, fresh;
  ControlBlock& cb = *changed.cb;
  cb.lfeBass = BassEnhancerSettings{0, 9, 0.45f};
  cb.centerPresence.level = cb.centerShelf.level = 0.2f;
  cb.stereoPath.bass = BassEnhancerSettings{0, 5, 0.8f};
  cb.stereoPath.leftShelf.level = cb.stereoPath.rightShelf.level = 1.0f;
  cb.stereoPath.limiter.depth = 0.3f;
  cb.stereoPath.spatial = SpatialSettings{0, 0.25f, 0.7f, SpatialMode::kCrossFeed, 0};
  cb.stereoPath.leftPresence.level = cb.stereoPath.rightPresence.level = 0.9f;
  cb.processingEnabled = 0;
  cb.inputGain = cb.outputGain = cb.bypassGain = 0.25f;
  cb.surroundLevel = 0.1f;
  cb.inputLayout = InputLayout::kQuad;
  setOutputMode(cb, OutputMode::kHeadphones);
  cb.crossover.choice = 2;
  loadDefaults(cb);
  EXPECT_EQ(std::memcmp(&cb, fresh.cb.get(), sizeof(ControlBlock)), 0);
}

TEST(ControlBlockOutputMode, HeadphoneFlagFollowsTheHeadphoneModeOnly) {
  const struct {
    OutputMode mode;
    int32_t headphone;
  } cases[] = {{OutputMode::kHeadphones, 1},
               {OutputMode::kSixChannel, 0},
               {OutputMode::kSpeakers, 0},
               {OutputMode::kFreshFivePlane, 0},
               {OutputMode::kHeadphones, 1}};
  EngineRig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    setOutputMode(*rig.cb, c.mode);
    EXPECT_EQ(rig.cb->outputMode, c.mode);
    EXPECT_EQ(rig.cb->stereoPath.spatial.headphone, c.headphone);
  }
}

}  // namespace
}  // namespace orla
