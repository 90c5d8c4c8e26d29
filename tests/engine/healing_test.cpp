// A state word gone non-finite is caught after the block even when no output shows it: with processing
// off no filter runs, so only the test of the state words can see the word. The block comes out silent and
// every state is back at rest: from the next block on the engine renders as a freshly bound one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_rig.h"
#include "engine/healing.h"

namespace orla {
namespace {

using test::EngineRig;

// Within +-0.5, different per plane.
void fill(EngineRig& rig, int block) {
  for (int k = 0; k < kInputPlaneCount; ++k)
    for (int i = 0; i < kBlockFrames; ++i)
      rig.p[k][i] = 0.5f * static_cast<float>(std::sin(0.07 * (k + 1) * (block * kBlockFrames + i) + k));
}

// Every word the engine can run into: the words of every flush ring (each filter memory is registered in
// one), both bass enhancers' envelopes and the limiter's gain. The addresses are those of rig's state.
std::vector<std::pair<std::string, float*>> stateWords(EngineRig& rig) {
  std::vector<std::pair<std::string, float*>> words;
  StateBlock& s = *rig.sb;
  StereoPathState& sp = s.stereoPath;
  auto ring = [&](const char* name, auto& r) {
    for (int32_t i = 0; i < r.count; ++i)
      words.emplace_back(std::string(name) + " word " + std::to_string(i), r.entries[i]);
  };
  ring("LFE bass enhancer", s.lfeBass.flushRing);
  ring("center presence", s.centerPresence.flushRing);
  ring("center shelf", s.centerShelf.flushRing);
  ring("spatial processor", sp.spatial.flushRing);
  ring("stereo bass enhancer", sp.bass.flushRing);
  ring("left shelf", sp.leftShelf.flushRing);
  ring("right shelf", sp.rightShelf.flushRing);
  ring("left presence", sp.leftPresence.flushRing);
  ring("right presence", sp.rightPresence.flushRing);
  ring("shapers and crossover", s.flushRing);
  words.emplace_back("LFE bass envelope", &s.lfeBass.envelope);
  words.emplace_back("stereo bass envelope", &sp.bass.envelope);
  words.emplace_back("limiter gain", &sp.limiter.gain);
  return words;
}

TEST(Healing, EveryStateWordIsWatched) {
  const float poisons[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
  // The six-channel mode runs every network block; the stereo layout for speakers, the stereo path.
  for (OutputMode mode : {OutputMode::kSixChannel, OutputMode::kSpeakers}) {
    EngineRig probe;
    probe.bind(RateClass::k44100);
    const size_t count = stateWords(probe).size();
    for (size_t w = 0; w < count; ++w) {
      EngineRig rig;
      rig.cb->inputLayout = mode == OutputMode::kSpeakers ? InputLayout::kStereo : InputLayout::kFivePointOne;
      setOutputMode(*rig.cb, mode);
      rig.bind(RateClass::k44100);
      for (int b = 0; b < 50; ++b) {
        fill(rig, b);
        rig.run(kBlockFrames);
      }
      const auto word = stateWords(rig)[w];
      SCOPED_TRACE(word.first);
      *word.second = poisons[w % 3];
      EXPECT_NE(nonFiniteStateFlags(*rig.sb), 0u);

      // Processing off: the down-mix alone would give L and R signal.
      rig.cb->processingEnabled = 0;
      fill(rig, 50);
      rig.run(kBlockFrames);
      for (int k = 0; k < kOutputPlaneCount; ++k)
        for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(rig.p[k][i], 0.0f) << "plane " << k;
      EXPECT_EQ(nonFiniteStateFlags(*rig.sb), 0u);

      // Processing on again: as a fresh binding renders the same blocks.
      rig.cb->processingEnabled = 1;
      EngineRig fresh;
      fresh.cb->inputLayout = rig.cb->inputLayout;
      setOutputMode(*fresh.cb, mode);
      fresh.bind(RateClass::k44100);
      for (int b = 51; b < 80; ++b) {
        fill(rig, b);
        fill(fresh, b);
        rig.run(kBlockFrames);
        fresh.run(kBlockFrames);
        for (int k = 0; k < kOutputPlaneCount; ++k)
          for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(rig.p[k][i], fresh.p[k][i]) << "block " << b;
      }
    }
  }
}

}  // namespace
}  // namespace orla
