// The parameter map: conversions and read-back per value kind, the choice tables, the six-channel
// permission, the shelf pinning of spatial mode 1 and the crossover choice around the first binding.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "orla/parameters.h"
#include "tech/tech_fixture.h"

namespace orla::test {
namespace {

TEST(ParameterMap, DefaultsReadBackInHostUnits) {
  Tech t;
  const int32_t expected[] = {1,  0,  -6, 0,  -2, 1, 0,  1,  3,  30, 50, 30,
                                              30, 60, 1,  0,  80, 50, 75, 40, 0,  1, 0,  30};
  static_assert(sizeof(expected) / sizeof(expected[0]) == ORLA_PARAM_COUNT, "one default per parameter");
  for (uint32_t id = 0; id < ORLA_PARAM_COUNT; ++id) EXPECT_EQ(t.get(id), expected[id]) << "id " << id;
}

TEST(ParameterMap, UnknownIdsAndNullTargetsAreRefused) {
  Tech t;
  for (uint32_t id : {uint32_t{ORLA_PARAM_COUNT}, 99u, 4294967295u}) {
    int32_t v = 777;
    EXPECT_FALSE(t->GetParameter(id, &v)) << id;
    EXPECT_EQ(v, 777) << id;
    EXPECT_FALSE(t->SetParameter(id, 1)) << id;
  }
  EXPECT_FALSE(t->GetParameter(0, nullptr));
}

TEST(ParameterMap, PercentRoundTripsExactlyUpTo204812) {
  Tech t;
  int mismatches = 0;
  for (int32_t v = 0; v <= 204812; ++v) {
    ASSERT_TRUE(t->SetParameter(ORLA_PARAM_CENTER_SHELF_LEVEL, v));
    int32_t back = 0;
    t->GetParameter(ORLA_PARAM_CENTER_SHELF_LEVEL, &back);
    if (back != v && ++mismatches < 5) ADD_FAILURE() << "set " << v << " read " << back;
  }
  EXPECT_EQ(mismatches, 0);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_CENTER_SHELF_LEVEL, 30));
  EXPECT_EQ(t.cb().centerShelf.level, 0.3f);
}

TEST(ParameterMap, NegativePercentReadsBackOneStepNearerZero) {
  Tech t;
  for (int32_t v : {-1, -2, -50, -100, -1000, -20000}) {
    ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SURROUND_LEVEL, v));
    EXPECT_EQ(t.get(ORLA_PARAM_SURROUND_LEVEL), v + 1) << v;
  }
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SURROUND_LEVEL, -50));
  EXPECT_EQ(t.cb().surroundLevel, -0.5f);
}

TEST(ParameterMap, DecibelReadBackTruncatesTheSinglePrecisionGain) {
  struct Case {
    int32_t set, read;
  };
  const Case cases[] = {{-20, -19}, {-4, -3}, {6, 5},   {-60, -59}, {0, 0},   {-6, -6},
                        {-10, -10}, {-12, -12}, {3, 3}, {10, 10},   {12, 12}, {770, 770}};
  Tech t;
  for (uint32_t id : {ORLA_PARAM_INPUT_GAIN, ORLA_PARAM_OUTPUT_GAIN, ORLA_PARAM_BYPASS_GAIN}) {
    for (const Case& c : cases) {
      ASSERT_TRUE(t->SetParameter(id, c.set));
      EXPECT_EQ(t.get(id), c.read) << "id " << id << " set " << c.set;
    }
  }
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_GAIN, 0));
  EXPECT_EQ(t.cb().outputGain, 1.0f);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_INPUT_GAIN, -6));
  EXPECT_EQ(t.cb().inputGain, static_cast<float>(std::pow(10.0, -0.3)));
}

// A gain that would overflow to infinity is held to the largest finite float (and reads back as 770 dB);
// one that underflows to zero and levels far outside any useful range read back saturated instead of
// through an undefined conversion.
TEST(ParameterMap, OutOfRangeReadBackSaturates) {
  struct Case {
    uint32_t id;
    int32_t set, read;
  };
  const Case cases[] = {
      {ORLA_PARAM_OUTPUT_GAIN, 771, 770},             {ORLA_PARAM_OUTPUT_GAIN, INT32_MAX, 770},
      {ORLA_PARAM_OUTPUT_GAIN, -904, INT32_MIN},      {ORLA_PARAM_OUTPUT_GAIN, INT32_MIN, INT32_MIN},
      {ORLA_PARAM_CENTER_SHELF_LEVEL, INT32_MAX, 2147483600},
      {ORLA_PARAM_CENTER_SHELF_LEVEL, INT32_MIN, -2147483599},
  };
  Tech t;
  for (const Case& c : cases) {
    ASSERT_TRUE(t->SetParameter(c.id, c.set));
    EXPECT_EQ(t.get(c.id), c.read) << "id " << c.id << " set " << c.set;
  }
  for (uint32_t id : {ORLA_PARAM_INPUT_GAIN, ORLA_PARAM_OUTPUT_GAIN, ORLA_PARAM_BYPASS_GAIN}) {
    for (int32_t v : {771, 6000, INT32_MAX}) {
      ASSERT_TRUE(t->SetParameter(id, v));
      const ControlBlock& cb = t.cb();
      const float gain = id == ORLA_PARAM_INPUT_GAIN ? cb.inputGain
                         : id == ORLA_PARAM_OUTPUT_GAIN ? cb.outputGain : cb.bypassGain;
      EXPECT_EQ(gain, FLT_MAX) << "id " << id << " set " << v;
    }
  }
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_GAIN, 770));
  EXPECT_LT(t.cb().outputGain, FLT_MAX);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_GAIN, -904));
  EXPECT_EQ(t.cb().outputGain, 0.0f);
}

TEST(ParameterMap, FlagsAndIntegersAreStoredAsTheyCome) {
  Tech t;
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_PROCESSING_ENABLE, -7));
  EXPECT_EQ(t.cb().processingEnabled, 1);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_STEREO_BASS_ENABLE, 0));
  EXPECT_EQ(t.cb().stereoPath.bass.enabled, 0);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_LFE_BASS_ENABLE, 5));
  EXPECT_EQ(t.get(ORLA_PARAM_LFE_BASS_ENABLE), 1);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, 12));
  EXPECT_EQ(t.get(ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE), 12);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_LFE_BASS_SPEAKER_SIZE, -3));
  EXPECT_EQ(t.get(ORLA_PARAM_LFE_BASS_SPEAKER_SIZE), -3);
  // Parameters 11 and 19 set both channels of their pair.
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_STEREO_PRESENCE_LEVEL, 45));
  EXPECT_EQ(t.cb().stereoPath.leftPresence.level, 0.45f);
  EXPECT_EQ(t.cb().stereoPath.rightPresence.level, 0.45f);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_STEREO_SHELF_LEVEL, 55));
  EXPECT_EQ(t.cb().stereoPath.leftShelf.level, 0.55f);
  EXPECT_EQ(t.cb().stereoPath.rightShelf.level, 0.55f);
}

// Each parameter writes its own field and no other: several share a default (30 % or 50 %), so a swap of
// targets in both directions would otherwise read back unnoticed.
TEST(ParameterMap, EachParameterWritesOnlyItsTarget) {
  struct Case {
    uint32_t id;
    int32_t set;
    std::vector<float*> levels;
    std::vector<int32_t*> integers;
    double expected;
  };
  Tech t;  // unbound: the setters change settings only
  ControlBlock& cb = t.cb();
  StereoPathSettings& sp = cb.stereoPath;
  const Case cases[] = {
      {ORLA_PARAM_PROCESSING_ENABLE, 0, {}, {&cb.processingEnabled}, 0},
      {ORLA_PARAM_INPUT_GAIN, 20, {&cb.inputGain}, {}, 10.0},
      {ORLA_PARAM_OUTPUT_GAIN, 20, {&cb.outputGain}, {}, 10.0},
      {ORLA_PARAM_BYPASS_GAIN, 20, {&cb.bypassGain}, {}, 10.0},
      {ORLA_PARAM_STEREO_BASS_ENABLE, 0, {}, {&sp.bass.enabled}, 0},
      {ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, 6, {}, {&sp.bass.speakerSize}, 6},
      {ORLA_PARAM_STEREO_BASS_LEVEL, 7, {&sp.bass.level}, {}, 0.07},
      {ORLA_PARAM_CENTER_SHELF_LEVEL, 7, {&cb.centerShelf.level}, {}, 0.07},
      {ORLA_PARAM_STEREO_PRESENCE_LEVEL, 7, {&sp.leftPresence.level, &sp.rightPresence.level}, {}, 0.07},
      {ORLA_PARAM_CENTER_PRESENCE_LEVEL, 7, {&cb.centerPresence.level}, {}, 0.07},
      {ORLA_PARAM_SURROUND_LEVEL, 7, {&cb.surroundLevel}, {}, 0.07},
      {ORLA_PARAM_SPATIAL_ENABLE, 0, {}, {&sp.spatial.enabled}, 0},
      {ORLA_PARAM_SPATIAL_SPACE_LEVEL, 7, {&sp.spatial.spaceLevel}, {}, 0.07},
      {ORLA_PARAM_SPATIAL_CENTER_LEVEL, 7, {&sp.spatial.centerLevel}, {}, 0.07},
      {ORLA_PARAM_LIMITER_DEPTH, 7, {&sp.limiter.depth}, {}, 0.07},
      {ORLA_PARAM_STEREO_SHELF_LEVEL, 7, {&sp.leftShelf.level, &sp.rightShelf.level}, {}, 0.07},
      {ORLA_PARAM_CROSSOVER_CHOICE, 3, {}, {&cb.crossover.choice}, 3},
      {ORLA_PARAM_LFE_BASS_ENABLE, 0, {}, {&cb.lfeBass.enabled}, 0},
      {ORLA_PARAM_LFE_BASS_SPEAKER_SIZE, 6, {}, {&cb.lfeBass.speakerSize}, 6},
      {ORLA_PARAM_LFE_BASS_LEVEL, 7, {&cb.lfeBass.level}, {}, 0.07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id);
    std::vector<unsigned char> before(sizeof(ControlBlock));
    std::memcpy(before.data(), &cb, sizeof(ControlBlock));
    std::vector<float> oldLevels;
    std::vector<int32_t> oldIntegers;
    for (float* f : c.levels) oldLevels.push_back(*f);
    for (int32_t* i : c.integers) oldIntegers.push_back(*i);
    ASSERT_TRUE(t->SetParameter(c.id, c.set));
    for (float* f : c.levels) EXPECT_EQ(*f, static_cast<float>(c.expected));
    for (int32_t* i : c.integers) EXPECT_EQ(*i, static_cast<int32_t>(c.expected));
    for (std::size_t k = 0; k < c.levels.size(); ++k) *c.levels[k] = oldLevels[k];
    for (std::size_t k = 0; k < c.integers.size(); ++k) *c.integers[k] = oldIntegers[k];
    EXPECT_EQ(std::memcmp(before.data(), &cb, sizeof(ControlBlock)), 0) << "another field changed";
  }
  // The input mode, whose field holds a layout rather than a number.
  std::vector<unsigned char> before(sizeof(ControlBlock));
  std::memcpy(before.data(), &cb, sizeof(ControlBlock));
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_INPUT_MODE, 3));
  EXPECT_EQ(cb.inputLayout, InputLayout::kQuad);
  cb.inputLayout = InputLayout::kFivePointOne;
  EXPECT_EQ(std::memcmp(before.data(), &cb, sizeof(ControlBlock)), 0) << "another field changed";
}

// Settings with derived state keep it current once bound.
TEST(ParameterMap, BoundSettersRefreshDerivedState) {
  Tech t;
  ASSERT_TRUE(t->Configure(48000, 2, 2, false));
  const CoeffBlock& k = t.coeffs();
  const RateTables& tables = classTables(RateClass::k48000);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_STEREO_BASS_LEVEL, 50));
  EXPECT_EQ(k.stereoPath.bass.maxGain, 0.5f * 6.0f + 2.0f);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_LFE_BASS_LEVEL, 10));
  EXPECT_EQ(k.lfeBass.maxGain, 0.1f * 6.0f + 2.0f);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, 5));
  EXPECT_EQ(k.stereoPath.bass.row, &tables.bass.rows[5]);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_LFE_BASS_SPEAKER_SIZE, 4));  // the default size is 0
  EXPECT_EQ(k.lfeBass.row, &tables.bass.rows[4]);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_LFE_BASS_SPEAKER_SIZE, 12));
  EXPECT_EQ(k.lfeBass.row, &tables.bass.rows[0]);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_SPACE_LEVEL, 40));
  EXPECT_EQ(t.cb().stereoPath.spatial.spaceLevel, 0.4f);
  EXPECT_FLOAT_EQ(k.stereoPath.spatial.crossGain, 1.0f - 0.63f * 0.4f + 0.158f * 0.4f * 0.4f);
}

TEST(ParameterMap, ChoiceTables) {
  struct Case {
    uint32_t id;
    int32_t set, read;
  };
  const Case cases[] = {
      {ORLA_PARAM_INPUT_MODE, 0, 0},   {ORLA_PARAM_INPUT_MODE, 1, 1},   {ORLA_PARAM_INPUT_MODE, 2, 2},
      {ORLA_PARAM_INPUT_MODE, 3, 3},   {ORLA_PARAM_INPUT_MODE, 7, 0},   {ORLA_PARAM_INPUT_MODE, -1, 0},
      {ORLA_PARAM_OUTPUT_MODE, 0, 0},  {ORLA_PARAM_OUTPUT_MODE, 1, 1},  {ORLA_PARAM_OUTPUT_MODE, 5, 0},
      {ORLA_PARAM_SPATIAL_MODE, 0, 0}, {ORLA_PARAM_SPATIAL_MODE, 1, 1}, {ORLA_PARAM_SPATIAL_MODE, 2, 2},
      {ORLA_PARAM_SPATIAL_MODE, 9, 0},
  };
  Tech t;
  for (const Case& c : cases) {
    ASSERT_TRUE(t->SetParameter(c.id, c.set));
    EXPECT_EQ(t.get(c.id), c.read) << "id " << c.id << " set " << c.set;
  }
  struct Layout {
    int32_t set;
    InputLayout layout;
  };
  for (const Layout& c : {Layout{0, InputLayout::kStereo}, Layout{1, InputLayout::kFivePointOne},
                          Layout{2, InputLayout::kStereoNetwork}, Layout{3, InputLayout::kQuad},
                          Layout{7, InputLayout::kStereo}}) {
    ASSERT_TRUE(t->SetParameter(ORLA_PARAM_INPUT_MODE, c.set));
    EXPECT_EQ(t.cb().inputLayout, c.layout) << c.set;
  }
  struct Mode {
    int32_t set;
    SpatialMode mode;
  };
  for (const Mode& c : {Mode{0, SpatialMode::kMidSide}, Mode{1, SpatialMode::kCrossFeed},
                        Mode{2, SpatialMode::kMonoBand}, Mode{-4, SpatialMode::kMidSide}}) {
    ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_MODE, c.set));
    EXPECT_EQ(t.cb().stereoPath.spatial.mode, c.mode) << c.set;
  }
}

TEST(ParameterMap, OutputModesAndTheSixChannelPermission) {
  Tech t;
  ASSERT_TRUE(t->Configure(44100, 6, 6, false));
  EXPECT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 1));
  EXPECT_EQ(t.cb().outputMode, OutputMode::kHeadphones);
  EXPECT_EQ(t.cb().stereoPath.spatial.headphone, 1);
  EXPECT_EQ(t.coeffs().stereoPath.spatial.diff, &t.coeffs().tables->spatial.headphoneDiff);
  EXPECT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 0));
  EXPECT_EQ(t.cb().outputMode, OutputMode::kSpeakers);
  EXPECT_EQ(t.cb().stereoPath.spatial.headphone, 0);
  EXPECT_EQ(t.coeffs().stereoPath.spatial.diff, &t.coeffs().tables->spatial.speakerDiff);

  // Without permission the six-channel mode is refused and the speaker mode stored instead.
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 1));
  EXPECT_FALSE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 2));
  EXPECT_EQ(t.cb().outputMode, OutputMode::kSpeakers);
  EXPECT_EQ(t.cb().stereoPath.spatial.headphone, 0);
  EXPECT_EQ(t.get(ORLA_PARAM_OUTPUT_MODE), 0);

  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 9));
  EXPECT_EQ(t.get(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT), 1);
  EXPECT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 2));
  EXPECT_EQ(t.cb().outputMode, OutputMode::kSixChannel);
  EXPECT_EQ(t.get(ORLA_PARAM_OUTPUT_MODE), 2);
  // Withdrawing the permission does not touch a mode already in force.
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 0));
  EXPECT_EQ(t.cb().outputMode, OutputMode::kSixChannel);
  EXPECT_FALSE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 2));
  EXPECT_EQ(t.cb().outputMode, OutputMode::kSpeakers);
}

// Spatial mode 1 (host value 2) pins both stereo shelves to 1.0 and keeps the host's level aside.
TEST(ParameterMap, SpatialModeOnePinsTheStereoShelves) {
  Tech t;
  const ShelfBoostSettings& left = t.cb().stereoPath.leftShelf;
  const ShelfBoostSettings& right = t.cb().stereoPath.rightShelf;
  auto expectShelves = [&](float level, int32_t readBack, bool saved, const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(left.level, level);
    EXPECT_EQ(right.level, level);
    EXPECT_EQ(t.get(ORLA_PARAM_STEREO_SHELF_LEVEL), readBack);
    EXPECT_EQ(t.tech().shelfLevelSaved, saved);
  };

  expectShelves(0.4f, 40, false, "defaults");
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_MODE, 2));
  expectShelves(1.0f, 40, true, "mode 1 entered");
  EXPECT_EQ(t.tech().savedShelfLevel, 0.4f);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_STEREO_SHELF_LEVEL, 70));
  expectShelves(1.0f, 70, true, "level set while pinned");
  EXPECT_EQ(t.tech().savedShelfLevel, 0.7f);
  // Selecting mode 1 again while a level is saved restores it, keeps mode 1 and unpins the shelves;
  // the next selection pins them again.
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_MODE, 2));
  expectShelves(0.7f, 70, false, "mode 1 selected again");
  EXPECT_EQ(t.tech().savedShelfLevel, -1.0f);
  EXPECT_EQ(t.get(ORLA_PARAM_SPATIAL_MODE), 2);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_MODE, 2));
  expectShelves(1.0f, 70, true, "mode 1 selected once more");
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_MODE, 0));
  expectShelves(0.7f, 70, false, "mode 1 left");
  EXPECT_EQ(t.tech().savedShelfLevel, -1.0f);
  EXPECT_EQ(t.cb().stereoPath.spatial.mode, SpatialMode::kMidSide);

  // Mode 3 (cross-feed) leaves the shelves alone.
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_MODE, 1));
  expectShelves(0.7f, 70, false, "cross-feed");

  // A level of -100 % (-1.0) set while pinned is kept like any other, not taken for "nothing saved".
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_MODE, 2));
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_STEREO_SHELF_LEVEL, -100));
  expectShelves(1.0f, -99, true, "-100 while pinned");
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_MODE, 0));
  expectShelves(-1.0f, -99, false, "-100 restored");
}

TEST(ParameterMap, CrossoverChoiceSelectsAPairOnlyOnceBound) {
  Tech t;
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_CROSSOVER_CHOICE, 2));
  EXPECT_EQ(t.cb().crossover.choice, 2);
  EXPECT_FALSE(isBound(t.coeffs()));
  ASSERT_TRUE(t->Configure(44100, 6, 6, false));
  EXPECT_EQ(t.coeffs().crossover.pair, 2);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_CROSSOVER_CHOICE, 3));
  EXPECT_EQ(t.coeffs().crossover.pair, 3);
  // A choice outside 0..3 is stored and read back but keeps the pair in force.
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_CROSSOVER_CHOICE, 7));
  EXPECT_EQ(t.get(ORLA_PARAM_CROSSOVER_CHOICE), 7);
  EXPECT_EQ(t.coeffs().crossover.pair, 3);
}

// Every parameter at the edges of the range the front ends offer and one step past them: what is taken,
// what reads back, and what a value past the range does to the sound. A value past the range acts as the
// in-range value its row names (kKeep: the choice in force stays), or, for levels and gains, as itself.
constexpr int32_t kItself = INT32_MIN;
constexpr int32_t kKeep = INT32_MIN + 1;

struct EdgeRow {
  uint32_t id;
  int32_t readBack[4];  // after setting minimum - 1, minimum, maximum, maximum + 1
  int32_t below, above;  // what minimum - 1 and maximum + 1 act as
};

// Renders a burst of noise through an object in one of the renderings the parameter acts in, after the
// settings, and returns the output.
std::vector<float> renderAfter(uint32_t actsIn, const std::vector<std::pair<uint32_t, int32_t>>& settings) {
  Tech t;
  uint32_t inputs = 6, outputs = 2;
  int32_t inputMode = 1, outputMode = 1;
  if ((actsIn & kSurroundNetwork) == 0) inputs = 2, inputMode = 0, outputMode = 0;
  if (actsIn == kSurroundToSix) outputs = 6, outputMode = 2;
  EXPECT_TRUE(t->Configure(48000, inputs, outputs, true));
  EXPECT_TRUE(t->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
  EXPECT_TRUE(t->SetParameter(ORLA_PARAM_INPUT_MODE, inputMode));
  EXPECT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, outputMode));
  for (const auto& [id, v] : settings) t->SetParameter(id, v);
  constexpr uint32_t kFrames = 4096;
  std::vector<float> in(size_t{kFrames} * inputs), out(size_t{kFrames} * outputs);
  uint32_t seed = 12345;
  for (float& x : in) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
  }
  EXPECT_TRUE(t->Process(in.data(), kFrames, out.data()));
  return out;
}

TEST(ParameterMap, EveryParameterAtAndPastTheEdgesOfItsRange) {
  // clang-format off
  const EdgeRow rows[] = {
      {ORLA_PARAM_PROCESSING_ENABLE,          {1, 0, 1, 1},        1, 1},
      {ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT,   {1, 0, 1, 1},        1, 1},
      {ORLA_PARAM_INPUT_GAIN,                 {-60, -59, 12, 13}, kItself, kItself},
      {ORLA_PARAM_OUTPUT_GAIN,                {-60, -59, 12, 13}, kItself, kItself},
      {ORLA_PARAM_BYPASS_GAIN,                {-60, -59, 12, 13}, kItself, kItself},
      {ORLA_PARAM_INPUT_MODE,                 {0, 0, 3, 0},        0, 0},
      {ORLA_PARAM_OUTPUT_MODE,                {0, 0, 0, 0},        0, 0},
      {ORLA_PARAM_STEREO_BASS_ENABLE,         {1, 0, 1, 1},        1, 1},
      {ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE,   {-1, 0, 7, 8},       0, 0},
      {ORLA_PARAM_STEREO_BASS_LEVEL,          {0, 0, 100, 101},    kItself, kItself},
      {ORLA_PARAM_CENTER_SHELF_LEVEL,         {0, 0, 100, 101},    kItself, kItself},
      {ORLA_PARAM_STEREO_PRESENCE_LEVEL,      {0, 0, 100, 101},    kItself, kItself},
      {ORLA_PARAM_CENTER_PRESENCE_LEVEL,      {0, 0, 100, 101},    kItself, kItself},
      {ORLA_PARAM_SURROUND_LEVEL,             {0, 0, 100, 101},    kItself, kItself},
      {ORLA_PARAM_SPATIAL_ENABLE,             {1, 0, 1, 1},        1, 1},
      {ORLA_PARAM_SPATIAL_MODE,               {0, 0, 2, 0},        0, 0},
      {ORLA_PARAM_SPATIAL_SPACE_LEVEL,        {0, 0, 100, 101},    kItself, kItself},
      {ORLA_PARAM_SPATIAL_CENTER_LEVEL,       {0, 0, 100, 101},    kItself, kItself},
      {ORLA_PARAM_LIMITER_DEPTH,              {0, 0, 100, 101},    kItself, kItself},
      {ORLA_PARAM_STEREO_SHELF_LEVEL,         {0, 0, 100, 101},    kItself, kItself},
      {ORLA_PARAM_CROSSOVER_CHOICE,           {-1, 0, 3, 4},       kKeep, kKeep},
      {ORLA_PARAM_LFE_BASS_ENABLE,            {1, 0, 1, 1},        1, 1},
      {ORLA_PARAM_LFE_BASS_SPEAKER_SIZE,      {-1, 0, 7, 8},       0, 0},
      {ORLA_PARAM_LFE_BASS_LEVEL,             {0, 0, 100, 101},    kItself, kItself},
  };
  // clang-format on
  static_assert(sizeof(rows) / sizeof(rows[0]) == kParameterCount, "one row per parameter");
  for (const EdgeRow& row : rows) {
    const ParameterInfo& p = kParameters[row.id];
    const int32_t values[4] = {p.minimum - 1, p.minimum, p.maximum, p.maximum + 1};
    for (int i = 0; i < 4; ++i) {
      Tech t;
      // The six-channel mode is refused without its permission; everything else is taken.
      const bool refused = row.id == ORLA_PARAM_OUTPUT_MODE && values[i] == 2;
      EXPECT_EQ(t->SetParameter(row.id, values[i]), !refused) << p.name << " = " << values[i];
      EXPECT_EQ(t.get(row.id), row.readBack[i]) << p.name << " = " << values[i];
    }
    // A value past the range acts as its row says, from a choice in force in the middle of the range.
    const int32_t middle = (p.minimum + p.maximum + 1) / 2;
    for (int i : {0, 3}) {
      const int32_t actsAs = i == 0 ? row.below : row.above;
      if (actsAs == kItself) continue;
      const int32_t equivalent = actsAs == kKeep ? middle : actsAs;
      const std::vector<float> past = renderAfter(p.actsIn, {{row.id, middle}, {row.id, values[i]}});
      const std::vector<float> same = renderAfter(p.actsIn, {{row.id, middle}, {row.id, equivalent}});
      EXPECT_TRUE(past == same) << p.name << " = " << values[i] << " does not act as " << equivalent;
    }
  }
}

}  // namespace
}  // namespace orla::test
