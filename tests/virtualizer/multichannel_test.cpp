// The virtual-surround network against its closed forms, the stereo branch, and the per-call engine ring.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "virtualizer/multichannel.h"
#include "virtualizer/shaping.h"
#include "virtualizer/stereo_path.h"
#include "virtualizer/virt_rig.h"

namespace orla {
namespace {

using test::Noise;
using test::VirtRig;

constexpr int kBlocks = 24;

// Block lengths that cover full and short blocks.
int32_t blockLength(int b) { return (b % 5 == 4) ? 7 : kBlockFrames; }

void disableEnhancers(VirtRig& rig) {
  rig.cb.stereoPath.bass.enabled = 0;
  rig.cb.lfeBass.enabled = 0;
}

// Only a center input, six-channel output, levels 0, both enhancers off: C is the crossover high-pass of
// 0.71 c, L and R the high-pass of 0.5041 c, Ls and Rs silent, LFE the inverted low-pass of 0.25205 c.
TEST(Network, CenterOnlyToSixChannelsFollowsTheClosedForm) {
  for (RateClass rc : {RateClass::k32000, RateClass::k44100, RateClass::k48000}) {
    auto rig = VirtRig::make(rc);
    rig->cb.inputLayout = kLayout51;
    setOutputMask(rig->cb, kMaskSixChannel);
    rig->silenceBoosts();
    disableEnhancers(*rig);
    const BiquadCoeffs& hp = *rig->sb.crossoverHighpass;
    const BiquadCoeffs& lp = *rig->sb.crossoverLowpass;
    float refC[2] = {0, 0}, refFront[2] = {0, 0}, refLfe[2] = {0, 0};
    Noise noise(11);

    for (int b = 0; b < kBlocks; ++b) {
      const int32_t n = blockLength(b);
      rig->clearPlanes();
      float c[kBlockFrames], front[kBlockFrames], lfe[kBlockFrames];
      for (int32_t i = 0; i < n; ++i) {
        rig->planes[kPlaneC][i] = noise();
        c[i] = rig->planes[kPlaneC][i] * 0.71f;
        front[i] = c[i] * 0.71f;
        lfe[i] = front[i] * 0.5f;
      }
      runVirtualizer(rig->cb, rig->p, rig->p, rig->work, n);
      biquadSection(hp, refC, c, c, n);
      biquadSection(hp, refFront, front, front, n);
      biquadSection(lp, refLfe, lfe, lfe, n);
      for (int32_t i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(rig->planes[kPlaneC][i], c[i]);
        EXPECT_FLOAT_EQ(rig->planes[kPlaneL][i], front[i]);
        EXPECT_FLOAT_EQ(rig->planes[kPlaneR][i], front[i]);
        EXPECT_EQ(rig->planes[kPlaneLs][i], 0.0f);
        EXPECT_EQ(rig->planes[kPlaneRs][i], 0.0f);
        EXPECT_FLOAT_EQ(rig->planes[kPlaneLfe][i], -lfe[i]);
      }
    }
  }
}

// Only a front pair in 5.1 to six channels, levels 0, enhancers off: the center output stays silent
// (it is taken before the front sum joins the center feed), the surrounds stay silent, and the LFE output
// is the inverted low-pass of 0.5 x 0.1 (L + R).
TEST(Network, FrontSumJoinsTheCenterFeedAfterTheCenterOutput) {
  auto rig = VirtRig::make(RateClass::k48000);
  rig->cb.inputLayout = kLayout51;
  setOutputMask(rig->cb, kMaskSixChannel);
  rig->silenceBoosts();
  disableEnhancers(*rig);
  float refLfe[2] = {0, 0};
  Noise noise(17);
  for (int b = 0; b < kBlocks; ++b) {
    const int32_t n = blockLength(b);
    rig->clearPlanes();
    float lfe[kBlockFrames];
    for (int32_t i = 0; i < n; ++i) {
      rig->planes[kPlaneL][i] = noise();
      rig->planes[kPlaneR][i] = noise();
      const float sum = rig->planes[kPlaneL][i] + rig->planes[kPlaneR][i];
      lfe[i] = (sum * 0.1f) * 0.5f;
    }
    runVirtualizer(rig->cb, rig->p, rig->p, rig->work, n);
    biquadSection(*rig->sb.crossoverLowpass, refLfe, lfe, lfe, n);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(rig->planes[kPlaneC][i], 0.0f);
      EXPECT_EQ(rig->planes[kPlaneLs][i], 0.0f);
      EXPECT_EQ(rig->planes[kPlaneRs][i], 0.0f);
      EXPECT_FLOAT_EQ(rig->planes[kPlaneLfe][i], -lfe[i]);
    }
  }
}

// Quadraphonic to stereo with only Ls = s: L = 1.6 (0.251 s + 3.102 h), R = -1.6 x 2.538 h, h being the
// surround shaper's response to s.
TEST(Network, LeftSurroundOnlyToStereoFollowsTheClosedForm) {
  auto rig = VirtRig::make(RateClass::k44100);
  rig->cb.inputLayout = kLayoutQuad;
  setOutputMask(rig->cb, kMaskStereo);
  ASSERT_EQ(rig->cb.surroundLevel, 0.6f);
  rig->silenceBoosts();
  disableEnhancers(*rig);
  float shaperState[3] = {0, 0, 0};
  Noise noise(12);

  for (int b = 0; b < kBlocks; ++b) {
    const int32_t n = blockLength(b);
    rig->clearPlanes();
    float s[kBlockFrames], h[kBlockFrames], tmp[kBlockFrames];
    for (int32_t i = 0; i < n; ++i) s[i] = h[i] = rig->planes[kPlaneLs][i] = noise();
    runVirtualizer(rig->cb, rig->p, rig->p, rig->work, n);
    surroundShaper(rig->sb, shaperState, h, tmp, n);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(rig->planes[kPlaneL][i], 1.6 * (0.251 * s[i] + 3.102 * h[i]), 2e-6) << b << ":" << i;
      EXPECT_NEAR(rig->planes[kPlaneR][i], -1.6 * 2.538 * h[i], 2e-6) << b << ":" << i;
    }
  }
}

// A pure front difference (L = x, R = -x) in the synthesized layouts: the surround pair is made from the
// difference, with surroundDiffGain 0.355 only for stereo output. For stereo output the front pair is
// 0.126 x + the shaped difference + the surround feed; for multichannel output Ls is the high-passed
// feed and Rs its exact negative.
TEST(Network, SynthesizedSurroundsUseTheStereoReplacementGainOnlyForStereoOutput) {
  struct Case {
    int32_t layout, mask;
    float g;
  };
  const Case cases[] = {{8, 3, 0.355f},  {8, 67, 0.355f}, {8, 47, 1.41f},
                        {8, 63, 1.41f},  {1, 47, 1.41f},  {1, 63, 1.41f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << k.layout << " mask " << k.mask);
    auto rig = VirtRig::make(RateClass::k48000);
    rig->cb.inputLayout = k.layout;
    setOutputMask(rig->cb, k.mask);
    rig->silenceBoosts();
    disableEnhancers(*rig);
    StateBlock ref = rig->sb;  // the same coefficient references, memories at rest
    float shaperState[3] = {0, 0, 0}, hpState[2] = {0, 0};
    const bool stereo = k.mask == 3 || k.mask == 67;
    Noise noise(13);

    for (int b = 0; b < kBlocks; ++b) {
      const int32_t n = blockLength(b);
      rig->clearPlanes();
      float x[kBlockFrames], delta[kBlockFrames], h[kBlockFrames], feed[kBlockFrames], tmp[kBlockFrames];
      for (int32_t i = 0; i < n; ++i) {
        x[i] = noise();
        rig->planes[kPlaneL][i] = x[i];
        rig->planes[kPlaneR][i] = -x[i];
        const float d = x[i] - (-x[i]);
        delta[i] = d * 0.63f;
        h[i] = d + d;  // Ls' - Rs' = 2D
      }
      runVirtualizer(rig->cb, rig->p, rig->p, rig->work, n);
      differenceShaper(rig->cb, ref, delta, tmp, n);
      surroundShaper(ref, shaperState, h, tmp, n);
      // The surround feed, rounded as the network rounds it: a = (Ls' x 0.251 + 0) + g h, then a + a v.
      // The crossover's poles sit close to z = 1 and would magnify any other rounding.
      for (int32_t i = 0; i < n; ++i) {
        const float d = x[i] - (-x[i]);
        const float gh = h[i] * k.g;
        const float a = (d * 0.251f + 0.0f) + gh;
        feed[i] = a + a * 0.6f;
      }
      if (stereo) {
        for (int32_t i = 0; i < n; ++i) {
          EXPECT_NEAR(rig->planes[kPlaneL][i], 0.126 * x[i] + delta[i] + feed[i], 1e-5);
          EXPECT_NEAR(rig->planes[kPlaneR][i], -(0.126 * x[i] + delta[i] + feed[i]), 1e-5);
        }
      } else {
        biquadSection(*ref.crossoverHighpass, hpState, feed, feed, n);
        for (int32_t i = 0; i < n; ++i) {
          EXPECT_FLOAT_EQ(rig->planes[kPlaneLs][i], feed[i]);
          EXPECT_EQ(rig->planes[kPlaneRs][i], -rig->planes[kPlaneLs][i]);
        }
      }
    }
  }
  EXPECT_EQ(layoutTable[8].surroundDiffGain, 1.41f);  // the replacement never touches the table
  EXPECT_EQ(layoutTable[1].surroundDiffGain, 1.41f);
}

// Identical L and R (D = 0) in a synthesized layout: the difference and both surround feeds are silent,
// the front pair carries 0.126 L plus the center feed 0.355 x 2 L.
TEST(Network, NoFrontDifferenceSilencesTheSurroundsOfSynthesizedLayouts) {
  struct Case {
    int32_t layout, mask;
  };
  const Case cases[] = {{8, 3}, {8, 67}, {8, 47}, {8, 63}, {1, 47}, {1, 63}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << k.layout << " mask " << k.mask);
    auto rig = VirtRig::make(RateClass::k32000);
    rig->cb.inputLayout = k.layout;
    setOutputMask(rig->cb, k.mask);
    rig->silenceBoosts();
    disableEnhancers(*rig);
    const bool stereo = k.mask == 3 || k.mask == 67;
    Noise noise(14);
    for (int b = 0; b < kBlocks; ++b) {
      const int32_t n = blockLength(b);
      rig->clearPlanes();
      float x[kBlockFrames];
      for (int32_t i = 0; i < n; ++i) x[i] = rig->planes[kPlaneL][i] = rig->planes[kPlaneR][i] = noise();
      runVirtualizer(rig->cb, rig->p, rig->p, rig->work, n);
      for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(rig->planes[kPlaneLs][i], 0.0f);
        EXPECT_EQ(rig->planes[kPlaneRs][i], 0.0f);
        EXPECT_EQ(rig->planes[kPlaneL][i], rig->planes[kPlaneR][i]);
        if (stereo) {
          EXPECT_NEAR(rig->planes[kPlaneL][i], (0.126 + 0.71) * x[i], 1e-6);
        }
      }
    }
    for (float w : rig->sb.frontDiffShaping) EXPECT_EQ(w, 0.0f);
  }
}

// Layout 1 to stereo: the stereo path renders L + LFE and R + LFE; nothing of the network runs and the
// other planes are left as they are. Every combination advances the engine ring by exactly one entry.
TEST(Virtualizer, StereoBranchFeedsTheStereoPathAndEveryCallTakesOneEngineFlushStep) {
  const int32_t layouts[] = {1, 3, 6, 8};
  const int32_t masks[] = {3, 67, 47, 63};
  for (int32_t layout : layouts) {
    for (int32_t mask : masks) {
      SCOPED_TRACE(testing::Message() << "layout " << layout << " mask " << mask);
      const bool stereoBranch = layout == 1 && (mask == 3 || mask == 67);
      auto rig = VirtRig::make(RateClass::k48000);
      auto twin = VirtRig::make(RateClass::k48000);
      for (VirtRig* r : {rig.get(), twin.get()}) {
        r->cb.inputLayout = layout;
        setOutputMask(r->cb, mask);
      }
      Noise noise(15, 0.5f);
      for (int call = 1; call <= 45; ++call) {
        const int32_t n = blockLength(call);
        for (int k = 0; k < kInputPlaneCount; ++k)
          for (int32_t i = 0; i < n; ++i) rig->planes[k][i] = noise();
        float before[kInputPlaneCount][kBlockFrames];
        for (int k = 0; k < kInputPlaneCount; ++k)
          for (int32_t i = 0; i < n; ++i) before[k][i] = rig->planes[k][i];
        runVirtualizer(rig->cb, rig->p, rig->p, rig->work, n);
        EXPECT_EQ(rig->sb.flushRing.cursor, call % 21);
        if (!stereoBranch) continue;

        float l[kBlockFrames], r[kBlockFrames];
        for (int32_t i = 0; i < n; ++i) {
          l[i] = before[kPlaneL][i] + before[kPlaneLfe][i];
          r[i] = before[kPlaneR][i] + before[kPlaneLfe][i];
        }
        runStereoPath(twin->cb.stereoPath, twin->work, l, r, n);
        for (int32_t i = 0; i < n; ++i) {
          ASSERT_EQ(rig->planes[kPlaneL][i], l[i]);
          ASSERT_EQ(rig->planes[kPlaneR][i], r[i]);
          for (int k : {kPlaneLs, kPlaneRs, kPlaneC, kPlaneLfe}) ASSERT_EQ(rig->planes[k][i], before[k][i]);
        }
      }
      if (stereoBranch) {
        for (float w : rig->sb.frontDiffShaping) EXPECT_EQ(w, 0.0f);
        for (float w : rig->sb.surroundDiffShaping) EXPECT_EQ(w, 0.0f);
        for (auto& pair : rig->sb.crossoverState) EXPECT_EQ(pair[0], 0.0f);
      }
    }
  }
}

// The front pair takes the crossover high-pass only without the stereo bass enhancer; the LFE plane takes
// the crossover low-pass only without the LFE bass enhancer; stereo output runs no crossover at all.
TEST(Network, CrossoverRunsOnlyWhereNoBassEnhancerTakesItsPlace) {
  struct Case {
    int32_t mask;
    int32_t stereoBass, lfeBass;
    bool frontCrossover, lfeCrossover, surroundCrossover;
  };
  const Case cases[] = {
      {63, 1, 1, false, false, true}, {63, 0, 1, true, false, true}, {47, 1, 0, false, true, true},
      {47, 0, 0, true, true, true},   {3, 0, 0, false, false, false}, {67, 1, 1, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << k.mask << " bass " << k.stereoBass << k.lfeBass);
    auto rig = VirtRig::make(RateClass::k44100);
    rig->cb.inputLayout = kLayout51;
    setOutputMask(rig->cb, k.mask);
    rig->cb.stereoPath.bass.enabled = k.stereoBass;
    rig->cb.lfeBass.enabled = k.lfeBass;
    rig->sb.stereoPath.bass.envelopeScale = 4.0f;
    Noise noise(16, 0.5f);
    for (int b = 0; b < 8; ++b) {
      for (int p = 0; p < 6; ++p)
        for (float& s : rig->planes[p]) s = noise();
      runVirtualizer(rig->cb, rig->p, rig->p, rig->work, kBlockFrames);
    }
    auto touched = [&](int pair) {
      return rig->sb.crossoverState[pair][0] != 0.0f || rig->sb.crossoverState[pair][1] != 0.0f;
    };
    EXPECT_EQ(touched(kXoverL), k.frontCrossover);
    EXPECT_EQ(touched(kXoverR), k.frontCrossover);
    EXPECT_EQ(touched(kXoverLfe), k.lfeCrossover);
    EXPECT_EQ(touched(kXoverLs), k.surroundCrossover);
    EXPECT_EQ(touched(kXoverRs), k.surroundCrossover);
    EXPECT_EQ(touched(kXoverC), k.mask == 63);
    // The network hands the stereo bass enhancer an unscaled signal.
    if (k.stereoBass) {
      EXPECT_EQ(rig->sb.stereoPath.bass.envelopeScale, 0.0f);
    }
  }
}

}  // namespace
}  // namespace orla
