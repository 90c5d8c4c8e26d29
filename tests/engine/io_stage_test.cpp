// The engine's block entry: input gating and gain, the output stage with the output gain, and the
// disabled-path down-mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine_rig.h"

namespace orla {
namespace {

using test::EngineRig;

constexpr int32_t kBlocks[] = {16, 16, 7, 16, 1, 16};
constexpr InputLayout kLayouts[] = {InputLayout::kStereo, InputLayout::kQuad, InputLayout::kFivePointOne,
                                    InputLayout::kStereoNetwork};

// A distinct deterministic signal per plane, within +-0.5.
float signal(int plane, int t) { return 0.5f * static_cast<float>(std::sin(0.05 * (plane + 1) * t + plane)); }

// The six output planes of every block, concatenated, plus the Cs plane as the input stage leaves it.
struct Rendered {
  std::vector<float> planes[kOutputPlaneCount];
  std::vector<float> cs;
};

// Renders the block sequence from a fresh binding. carried(plane) decides whether a plane gets its
// signal or silence; inputScale multiplies every input sample before it is handed over.
template <typename Setup, typename Carried>
Rendered render(Setup setup, Carried carried, float inputScale = 1.0f) {
  EngineRig rig;
  setup(*rig.cb);
  rig.bind(RateClass::k48000);  // derives the coefficients from the settings made
  Rendered r;
  int t = 0;
  for (int32_t n : kBlocks) {
    for (int k = 0; k < kInputPlaneCount; ++k) {
      for (int i = 0; i < n; ++i) rig.p[k][i] = carried(k) ? signal(k, t + i) * inputScale : 0.0f;
    }
    rig.run(n);
    for (int k = 0; k < kOutputPlaneCount; ++k) r.planes[k].insert(r.planes[k].end(), rig.p[k], rig.p[k] + n);
    r.cs.insert(r.cs.end(), rig.p[kPlaneCs], rig.p[kPlaneCs] + n);
    t += n;
  }
  return r;
}

bool anyNonZero(const std::vector<float>& v) {
  for (float x : v) if (x != 0.0f) return true;
  return false;
}

void expectIdentical(const Rendered& a, const Rendered& b) {
  for (int k = 0; k < kOutputPlaneCount; ++k) EXPECT_EQ(a.planes[k], b.planes[k]) << "plane " << k;
}

TEST(InputStage, PlanesOutsideTheLayoutAreGatedAndCsIsAlwaysSilent) {
  // Whatever the host put on a plane the layout does not carry, the block renders as if it were silent.
  for (int32_t enabled : {1, 0}) {
    for (InputLayout layout : kLayouts) {
      SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " enabled " << enabled);
      auto setup = [&](ControlBlock& cb) {
        cb.inputLayout = layout;
        cb.processingEnabled = enabled;
      };
      const Rendered all = render(setup, [](int) { return true; });
      const Rendered gated = render(setup, [&](int k) { return layoutRow(layout).carries[k] != 0; });
      expectIdentical(all, gated);
      EXPECT_FALSE(anyNonZero(all.cs));
      EXPECT_TRUE(anyNonZero(all.planes[kPlaneL]));
    }
  }
}

TEST(InputStage, InputGainAppliesOnlyWithProcessingEnabled) {
  // Enabled: a gain of 0.3 renders exactly what pre-scaled input at gain 1 renders, and differs from
  // unscaled input at gain 1.
  auto withGain = [](float g) {
    return [g](ControlBlock& cb) {
      cb.inputLayout = InputLayout::kFivePointOne;
      cb.inputGain = g;
    };
  };
  auto all = [](int) { return true; };
  const Rendered gained = render(withGain(0.3f), all);
  const Rendered prescaled = render(withGain(1.0f), all, 0.3f);
  const Rendered unscaled = render(withGain(1.0f), all);
  expectIdentical(gained, prescaled);
  EXPECT_NE(gained.planes[kPlaneL], unscaled.planes[kPlaneL]);

  // Disabled: the gain makes no difference.
  auto disabledWithGain = [](float g) {
    return [g](ControlBlock& cb) {
      cb.inputLayout = InputLayout::kFivePointOne;
      cb.inputGain = g;
      cb.processingEnabled = 0;
    };
  };
  expectIdentical(render(disabledWithGain(0.3f), all), render(disabledWithGain(1.0f), all));
}

TEST(OutputStage, ModeSelectsPlanesAndOutputGainScalesThem) {
  struct Case {
    OutputMode mode;
    bool produced[kOutputPlaneCount];  // L, R, Ls, Rs, C, LFE
  };
  const Case cases[] = {
      {OutputMode::kSpeakers, {true, true, false, false, false, false}},
      {OutputMode::kHeadphones, {true, true, false, false, false, false}},
      {OutputMode::kFreshFivePlane, {true, true, true, true, false, true}},
      {OutputMode::kSixChannel, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    const OutputMode mode = c.mode;
    SCOPED_TRACE(static_cast<int>(mode));
    auto setup = [mode](float gain) {
      return [mode, gain](ControlBlock& cb) {
        cb.inputLayout = InputLayout::kFivePointOne;
        setOutputMode(cb, mode);
        cb.outputGain = gain;
      };
    };
    auto all = [](int) { return true; };
    const Rendered unity = render(setup(1.0f), all);
    const Rendered half = render(setup(0.5f), all);
    EXPECT_TRUE(anyNonZero(unity.planes[kPlaneL]));
    for (int k = 0; k < kOutputPlaneCount; ++k) {
      SCOPED_TRACE(k);
      if (c.produced[k]) {
        ASSERT_EQ(unity.planes[k].size(), half.planes[k].size());
        for (size_t i = 0; i < unity.planes[k].size(); ++i) ASSERT_EQ(half.planes[k][i], 0.5f * unity.planes[k][i]);
      } else {
        EXPECT_FALSE(anyNonZero(unity.planes[k]));
        EXPECT_FALSE(anyNonZero(half.planes[k]));
      }
    }
  }
}

TEST(DisabledPath, DownmixPerLayoutWithoutOutputGain) {
  constexpr double g = 0.8, c = 0.71;
  for (InputLayout layout : kLayouts) {
    for (OutputMode mode : {OutputMode::kFreshFivePlane, OutputMode::kSixChannel, OutputMode::kSpeakers}) {
      SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " mode " << static_cast<int>(mode));
      const Rendered r = render(
          [&](ControlBlock& cb) {
            cb.processingEnabled = 0;
            cb.inputLayout = layout;
            cb.bypassGain = static_cast<float>(g);
            cb.inputGain = 0.3f;
            cb.outputGain = 0.5f;
            setOutputMode(cb, mode);
          },
          [](int) { return true; });
      for (size_t t = 0; t < r.planes[kPlaneL].size(); ++t) {
        const int ti = static_cast<int>(t);
        const double in[kInputPlaneCount] = {signal(0, ti), signal(1, ti), signal(2, ti), signal(3, ti),
                                             signal(4, ti), signal(5, ti), signal(6, ti)};
        double l = g * in[kPlaneL], rr = g * in[kPlaneR];
        if (layout == InputLayout::kFivePointOne) {
          l += c * g * in[kPlaneC];
          rr += c * g * in[kPlaneC];
        }
        if (layout == InputLayout::kQuad || layout == InputLayout::kFivePointOne) {
          l += c * g * in[kPlaneLs];
          rr += c * g * in[kPlaneRs];
        }
        if (layout != InputLayout::kStereoNetwork) {
          l += c * g * in[kPlaneLfe];
          rr += c * g * in[kPlaneLfe];
        }
        ASSERT_NEAR(r.planes[kPlaneL][t], l, 1e-6) << t;
        ASSERT_NEAR(r.planes[kPlaneR][t], rr, 1e-6) << t;
      }
      for (int k = kPlaneLs; k < kOutputPlaneCount; ++k) EXPECT_FALSE(anyNonZero(r.planes[k])) << k;
    }
  }
}

TEST(DisabledPath, CenterOnlyAtUnityBypassGain) {
  EngineRig rig;
  rig.cb->processingEnabled = 0;
  rig.cb->bypassGain = 1.0f;
  rig.p[kPlaneC][0] = 0.5f;
  rig.run(1);
  EXPECT_FLOAT_EQ(rig.p[kPlaneL][0], 0.71f * 0.5f);
  EXPECT_FLOAT_EQ(rig.p[kPlaneR][0], 0.71f * 0.5f);
}

TEST(DisabledPath, NoFilterRunsAndNoRingMoves) {
  EngineRig rig;
  rig.bind(RateClass::k44100);
  rig.cb->processingEnabled = 0;
  // Words a flush step would zero, and cursors a flush step would move.
  StateBlock& sb = *rig.sb;
  for (float& w : sb.shaping.difference) w = 1e-20f;
  for (auto& pair : sb.crossover.words) pair[0] = pair[1] = 1e-20f;
  sb.lfeBass.lowpassState[0] = sb.stereoPath.bass.lowpassState[0] = 1e-20f;
  sb.centerPresence.sectionState[0] = 1e-20f;
  sb.stereoPath.spatial.sharedState[0] = 1e-20f;
  sb.stereoPath.limiter.gain = 0.5f;
  sb.flushRing.cursor = 5;
  std::vector<unsigned char> stateBefore(sizeof(StateBlock)), controlBefore(sizeof(ControlBlock)),
      coeffsBefore(sizeof(CoeffBlock));
  std::memcpy(stateBefore.data(), &sb, sizeof(StateBlock));
  std::memcpy(controlBefore.data(), rig.cb.get(), sizeof(ControlBlock));
  std::memcpy(coeffsBefore.data(), rig.coeffs.get(), sizeof(CoeffBlock));

  for (int32_t n : kBlocks) {
    for (int k = 0; k < kInputPlaneCount; ++k) for (int i = 0; i < n; ++i) rig.p[k][i] = 0.9f;
    rig.run(n);
  }
  EXPECT_EQ(std::memcmp(stateBefore.data(), &sb, sizeof(StateBlock)), 0);
  EXPECT_EQ(std::memcmp(controlBefore.data(), rig.cb.get(), sizeof(ControlBlock)), 0);
  EXPECT_EQ(std::memcmp(coeffsBefore.data(), rig.coeffs.get(), sizeof(CoeffBlock)), 0);
}

TEST(UnboundEngine, DisabledPathWorksAndEnabledPathIsSilent) {
  // Before the first binding there is no filter state: the enabled path renders silence instead of
  // touching unset references, while the down-mix needs no state at all.
  EngineRig rig;
  for (int k = 0; k < kInputPlaneCount; ++k) rig.p[k][0] = 0.5f;
  rig.run(1);
  for (int k = 0; k < kOutputPlaneCount; ++k) EXPECT_EQ(rig.p[k][0], 0.0f) << k;

  rig.cb->processingEnabled = 0;
  rig.cb->bypassGain = 1.0f;
  rig.cb->inputLayout = InputLayout::kStereoNetwork;
  for (int k = 0; k < kInputPlaneCount; ++k) rig.p[k][0] = 0.5f;
  rig.run(1);
  EXPECT_EQ(rig.p[kPlaneL][0], 0.5f);
  EXPECT_EQ(rig.p[kPlaneR][0], 0.5f);
}

}  // namespace
}  // namespace orla
