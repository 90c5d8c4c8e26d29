// A control thread changing parameters while an audio thread processes: every change lands between two
// Process calls, never inside one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "orla/orla.h"

namespace {

struct Object {
  IZelTechWrapper* p = ZelCreateTechInstance();
  ~Object() { ZelDestroyTechInstance(p); }
  IZelTechWrapper* operator->() const { return p; }
};

// Processing disabled on layout 8: each output sample is exactly input x bypass gain. The control thread
// flips the bypass gain between 0 dB and -6 dB; every call must show one gain on all of its samples.
TEST(Concurrency, EveryProcessCallSeesOneConsistentSetOfSettings) {
  Object object;
  ASSERT_TRUE(object->Configure(48000, 2, 2, true));
  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_PROCESSING_ENABLE, 0));
  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_INPUT_MODE, 2));  // layout 8: the LFE input is dropped
  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_BYPASS_GAIN, 0));  // one of the two gains from the start
  const float gains[2] = {1.0f, static_cast<float>(std::pow(10.0, -6 * 0.05))};

  std::atomic<bool> stop{false};
  std::thread control([&] {
    for (int k = 0; !stop.load(std::memory_order_relaxed); ++k) {
      object->SetParameter(ORLA_PARAM_BYPASS_GAIN, (k & 1) ? -6 : 0);
      if ((k & 63) == 0) std::this_thread::yield();
    }
  });

  constexpr uint32_t kFrames = 4096;  // 256 engine blocks per call
  std::vector<float> in(kFrames * 2), out(kFrames * 2);
  std::mt19937 gen(41);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (float& s : in) s = dist(gen);

  int seen[2] = {0, 0};
  int mixed = 0;
  // At least 200 calls, and on until both gains have been seen. On a loaded machine the control thread may
  // not be scheduled for a while, so the bound is a generous time, not a number of calls.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int call = 0; call < 200 || ((seen[0] == 0 || seen[1] == 0) && std::chrono::steady_clock::now() < giveUp);
       ++call) {
    ASSERT_TRUE(object->Process(in.data(), kFrames, out.data()));
    int which = -1;
    for (int g = 0; g < 2 && which < 0; ++g)
      if (out[0] == in[0] * gains[g]) which = g;
    size_t firstOff = 0;
    if (which >= 0) {
      while (firstOff < out.size() && out[firstOff] == in[firstOff] * gains[which]) ++firstOff;
    }
    if (which >= 0 && firstOff == out.size()) {
      ++seen[which];
    } else {
      ++mixed;
      ADD_FAILURE() << "call " << call << ": gain changed at sample " << firstOff << " (frame "
                    << firstOff / 2 << "), output " << out[firstOff] << " for input " << in[firstOff];
    }
  }
  stop = true;
  control.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

// Processing enabled, every parameter moving under the audio thread: no data race (the thread sanitizer
// build checks this) and the output stays finite.
TEST(Concurrency, ParameterStormDuringProcessingStaysFinite) {
  Object object;
  ASSERT_TRUE(object->Configure(44100, 6, 6, true));
  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));

  std::atomic<bool> stop{false};
  std::thread control([&] {
    std::mt19937 gen(42);
    for (int k = 0; !stop.load(std::memory_order_relaxed); ++k) {
      const uint32_t id = gen() % ORLA_PARAM_COUNT;
      int32_t v;
      switch (id) {
        case ORLA_PARAM_INPUT_GAIN: case ORLA_PARAM_OUTPUT_GAIN: case ORLA_PARAM_BYPASS_GAIN:
          v = static_cast<int32_t>(gen() % 19) - 12;  // -12 .. 6 dB
          break;
        case ORLA_PARAM_INPUT_MODE: v = gen() % 4; break;
        case ORLA_PARAM_OUTPUT_MODE: v = gen() % 3; break;
        case ORLA_PARAM_SPATIAL_MODE: v = gen() % 3; break;
        case ORLA_PARAM_CROSSOVER_CHOICE: v = gen() % 4; break;
        case ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE: case ORLA_PARAM_LFE_BASS_SPEAKER_SIZE: v = gen() % 8; break;
        case ORLA_PARAM_PROCESSING_ENABLE: v = (gen() % 8) != 0; break;
        default: v = gen() % 101; break;  // flags and percentages
      }
      object->SetParameter(id, v);
      int32_t back = 0;
      object->GetParameter(id, &back);
      if ((k & 31) == 0) std::this_thread::yield();
    }
  });

  constexpr uint32_t kFrames = 1000;
  std::vector<float> in(kFrames * 6), out(kFrames * 6);
  std::mt19937 gen(43);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  bool finite = true;
  for (int call = 0; call < 300 && finite; ++call) {
    for (float& s : in) s = dist(gen);
    ASSERT_TRUE(object->Process(in.data(), kFrames, out.data()));
    for (float s : out) finite = finite && std::isfinite(s);
  }
  stop = true;
  control.join();
  EXPECT_TRUE(finite);
}

}  // namespace
