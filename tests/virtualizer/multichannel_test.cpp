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
constexpr InputLayout kSt = InputLayout::kStereo, kNet = InputLayout::kStereoNetwork;
constexpr OutputMode kSpk = OutputMode::kSpeakers, kHp = OutputMode::kHeadphones,
                     kMulti = OutputMode::kDefaultMultichannel, kSix = OutputMode::kSixChannel;
constexpr InputLayout kLayouts[] = {kSt, InputLayout::kQuad, InputLayout::kFivePointOne, kNet};
constexpr OutputMode kModes[] = {kSpk, kHp, kMulti, kSix};

// Block lengths that cover full and short blocks.
int32_t blockLength(int b) { return (b % 5 == 4) ? 7 : kBlockFrames; }

void disableEnhancers(VirtRig& rig) {
  rig.settings.stereoPath.bass.enabled = 0;
  rig.settings.lfeBass.enabled = 0;
}

// Only a center input, six-channel output, levels 0, both enhancers off: C is the crossover high-pass of
// 0.71 c, L and R the high-pass of 0.5041 c, Ls and Rs silent, LFE the inverted low-pass of 0.25205 c.
TEST(Network, CenterOnlyToSixChannelsFollowsTheClosedForm) {
  for (RateClass rc : {RateClass::k32000, RateClass::k44100, RateClass::k48000}) {
    auto rig = VirtRig::make(rc);
    rig->settings.inputLayout = InputLayout::kFivePointOne;
    setOutputMode(rig->settings, OutputMode::kSixChannel);
    rig->silenceBoosts();
    disableEnhancers(*rig);
    const BiquadCoeffs& hp = *rig->coeffs.crossover.highpass;
    const BiquadCoeffs& lp = *rig->coeffs.crossover.lowpass;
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
      rig->run(n);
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
  rig->settings.inputLayout = InputLayout::kFivePointOne;
  setOutputMode(rig->settings, OutputMode::kSixChannel);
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
    rig->run(n);
    biquadSection(*rig->coeffs.crossover.lowpass, refLfe, lfe, lfe, n);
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
  rig->settings.inputLayout = InputLayout::kQuad;
  setOutputMode(rig->settings, OutputMode::kSpeakers);
  ASSERT_EQ(rig->settings.surroundLevel, 0.6f);
  rig->silenceBoosts();
  disableEnhancers(*rig);
  float shaperState[3] = {0, 0, 0};
  Noise noise(12);

  for (int b = 0; b < kBlocks; ++b) {
    const int32_t n = blockLength(b);
    rig->clearPlanes();
    float s[kBlockFrames], h[kBlockFrames], tmp[kBlockFrames];
    for (int32_t i = 0; i < n; ++i) s[i] = h[i] = rig->planes[kPlaneLs][i] = noise();
    rig->run(n);
    surroundShaper(rig->coeffs.shaping, shaperState, h, tmp, n);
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
    InputLayout layout;
    OutputMode mode;
    float g;
  };
  const Case cases[] = {{kNet, kSpk, 0.355f}, {kNet, kHp, 0.355f}, {kNet, kMulti, 1.41f},
                        {kNet, kSix, 1.41f},  {kSt, kMulti, 1.41f}, {kSt, kSix, 1.41f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(k.layout) << " mode " << static_cast<int>(k.mode));
    auto rig = VirtRig::make(RateClass::k48000);
    rig->settings.inputLayout = k.layout;
    setOutputMode(rig->settings, k.mode);
    rig->silenceBoosts();
    disableEnhancers(*rig);
    float diffState[3] = {0, 0, 0}, shaperState[3] = {0, 0, 0}, hpState[2] = {0, 0};
    const bool stereo = isStereo(k.mode);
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
      rig->run(n);
      differenceShaper(rig->coeffs.shaping, k.mode == kHp, diffState, delta, tmp, n);
      surroundShaper(rig->coeffs.shaping, shaperState, h, tmp, n);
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
        biquadSection(*rig->coeffs.crossover.highpass, hpState, feed, feed, n);
        for (int32_t i = 0; i < n; ++i) {
          EXPECT_FLOAT_EQ(rig->planes[kPlaneLs][i], feed[i]);
          EXPECT_EQ(rig->planes[kPlaneRs][i], -rig->planes[kPlaneLs][i]);
        }
      }
    }
  }
  EXPECT_EQ(layoutRow(kNet).surroundDiffGain, 1.41f);  // the replacement never touches the table
  EXPECT_EQ(layoutRow(kSt).surroundDiffGain, 1.41f);
}

// Identical L and R (D = 0) in a synthesized layout: the difference and both surround feeds are silent,
// the front pair carries 0.126 L plus the center feed 0.355 x 2 L.
TEST(Network, NoFrontDifferenceSilencesTheSurroundsOfSynthesizedLayouts) {
  struct Case {
    InputLayout layout;
    OutputMode mode;
  };
  const Case cases[] = {{kNet, kSpk}, {kNet, kHp}, {kNet, kMulti}, {kNet, kSix}, {kSt, kMulti}, {kSt, kSix}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(k.layout) << " mode " << static_cast<int>(k.mode));
    auto rig = VirtRig::make(RateClass::k32000);
    rig->settings.inputLayout = k.layout;
    setOutputMode(rig->settings, k.mode);
    rig->silenceBoosts();
    disableEnhancers(*rig);
    const bool stereo = isStereo(k.mode);
    Noise noise(14);
    for (int b = 0; b < kBlocks; ++b) {
      const int32_t n = blockLength(b);
      rig->clearPlanes();
      float x[kBlockFrames];
      for (int32_t i = 0; i < n; ++i) x[i] = rig->planes[kPlaneL][i] = rig->planes[kPlaneR][i] = noise();
      rig->run(n);
      for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(rig->planes[kPlaneLs][i], 0.0f);
        EXPECT_EQ(rig->planes[kPlaneRs][i], 0.0f);
        EXPECT_EQ(rig->planes[kPlaneL][i], rig->planes[kPlaneR][i]);
        if (stereo) {
          EXPECT_NEAR(rig->planes[kPlaneL][i], (0.126 + 0.71) * x[i], 1e-6);
        }
      }
    }
    for (float w : rig->state.frontDiffShaping) EXPECT_EQ(w, 0.0f);
  }
}

// Layout 1 to stereo: the stereo path renders L + LFE and R + LFE; nothing of the network runs and the
// other planes are left as they are. Every combination advances the engine ring by exactly one entry per
// call, also for a call of no frames.
TEST(Virtualizer, StereoBranchFeedsTheStereoPathAndEveryCallTakesOneEngineFlushStep) {
  for (InputLayout layout : kLayouts) {
    for (OutputMode mode : kModes) {
      SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " mode " << static_cast<int>(mode));
      const bool stereoBranch = layout == kSt && isStereo(mode);
      auto rig = VirtRig::make(RateClass::k48000);
      auto twin = VirtRig::make(RateClass::k48000);
      for (VirtRig* r : {rig.get(), twin.get()}) {
        r->settings.inputLayout = layout;
        setOutputMode(r->settings, mode);
      }
      Noise noise(15, 0.5f);
      for (int call = 1; call <= 45; ++call) {
        const int32_t n = (call % 11 == 0) ? 0 : blockLength(call);
        for (int k = 0; k < kInputPlaneCount; ++k)
          for (int32_t i = 0; i < n; ++i) rig->planes[k][i] = noise();
        float before[kInputPlaneCount][kBlockFrames];
        for (int k = 0; k < kInputPlaneCount; ++k)
          for (int32_t i = 0; i < n; ++i) before[k][i] = rig->planes[k][i];
        rig->run(n);
        EXPECT_EQ(rig->state.flushRing.cursor, call % 21);
        if (!stereoBranch) continue;

        float l[kBlockFrames], r[kBlockFrames];
        for (int32_t i = 0; i < n; ++i) {
          l[i] = before[kPlaneL][i] + before[kPlaneLfe][i];
          r[i] = before[kPlaneR][i] + before[kPlaneLfe][i];
        }
        twin->runStereo(l, r, n);
        for (int32_t i = 0; i < n; ++i) {
          ASSERT_EQ(rig->planes[kPlaneL][i], l[i]);
          ASSERT_EQ(rig->planes[kPlaneR][i], r[i]);
          for (int k : {kPlaneLs, kPlaneRs, kPlaneC, kPlaneLfe}) ASSERT_EQ(rig->planes[k][i], before[k][i]);
        }
      }
      if (stereoBranch) {
        for (float w : rig->state.frontDiffShaping) EXPECT_EQ(w, 0.0f);
        for (float w : rig->state.surroundDiffShaping) EXPECT_EQ(w, 0.0f);
        for (auto& pair : rig->state.crossoverState) EXPECT_EQ(pair[0], 0.0f);
      }
    }
  }
}

// The front pair takes the crossover high-pass only without the stereo bass enhancer; the LFE plane takes
// the crossover low-pass only without the LFE bass enhancer; stereo output runs no crossover at all.
TEST(Network, CrossoverRunsOnlyWhereNoBassEnhancerTakesItsPlace) {
  struct Case {
    OutputMode mode;
    int32_t stereoBass, lfeBass;
    bool frontCrossover, lfeCrossover, surroundCrossover;
  };
  const Case cases[] = {
      {kSix, 1, 1, false, false, true},   {kSix, 0, 1, true, false, true}, {kMulti, 1, 0, false, true, true},
      {kMulti, 0, 0, true, true, true},   {kSpk, 0, 0, false, false, false}, {kHp, 1, 1, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(k.mode) << " bass " << k.stereoBass << k.lfeBass);
    auto rig = VirtRig::make(RateClass::k44100);
    rig->settings.inputLayout = InputLayout::kFivePointOne;
    setOutputMode(rig->settings, k.mode);
    rig->settings.stereoPath.bass.enabled = k.stereoBass;
    rig->settings.lfeBass.enabled = k.lfeBass;
    Noise noise(16, 0.5f);
    for (int b = 0; b < 8; ++b) {
      for (int p = 0; p < 6; ++p)
        for (float& s : rig->planes[p]) s = noise();
      rig->run(kBlockFrames);
    }
    auto touched = [&](int pair) {
      return rig->state.crossoverState[pair][0] != 0.0f || rig->state.crossoverState[pair][1] != 0.0f;
    };
    EXPECT_EQ(touched(kXoverL), k.frontCrossover);
    EXPECT_EQ(touched(kXoverR), k.frontCrossover);
    EXPECT_EQ(touched(kXoverLfe), k.lfeCrossover);
    EXPECT_EQ(touched(kXoverLs), k.surroundCrossover);
    EXPECT_EQ(touched(kXoverRs), k.surroundCrossover);
    EXPECT_EQ(touched(kXoverC), k.mode == kSix);
  }
}

// Every block of the network at work (default levels, both bass enhancers on or both off) with signal on
// every plane the layout carries, the LFE input included: each produced plane follows the closed form,
// assembled here from the blocks themselves on a twin engine whose memories start at rest. Planes the
// mode does not produce (C outside the six-channel mode, LFE for stereo output) keep their input.
TEST(Network, EveryBlockInItsPlaceFollowsTheClosedForm) {
  for (InputLayout layout : kLayouts) {
    for (OutputMode mode : kModes) {
      for (int32_t enhancers : {1, 0}) {
        const bool stereo = isStereo(mode);
        const bool multi = !stereo;
        const bool six = mode == kSix;
        if (layout == kSt && stereo) continue;  // the stereo branch
        SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " mode " << static_cast<int>(mode) << " enhancers "
                                        << enhancers);
        auto rig = VirtRig::make(RateClass::k44100);
        auto twin = VirtRig::make(RateClass::k44100);
        for (VirtRig* r : {rig.get(), twin.get()}) {
          r->settings.inputLayout = layout;
          setOutputMode(r->settings, mode);
          r->settings.stereoPath.bass.enabled = enhancers;
          r->settings.lfeBass.enabled = enhancers;
        }
        VirtualizerSettings& cb = twin->settings;
        const VirtualizerCoeffs& cc = twin->coeffs;
        VirtualizerState& sb = twin->state;
        const LayoutRow& row = layoutRow(layout);
        const bool synth = row.synthSurrounds == 1;
        const float g = (synth && stereo) ? 0.355f : row.surroundDiffGain;
        float* tw = twin->work;
        Noise noise(18, 0.5f);
        double largest = 0.0;

        for (int b = 0; b < kBlocks; ++b) {
          const int32_t n = blockLength(b);
          float in[kInputPlaneCount][kBlockFrames];
          for (int k = 0; k < kInputPlaneCount; ++k)
            for (int32_t i = 0; i < n; ++i)
              rig->planes[k][i] = in[k][i] = row.carries[k] ? noise() : 0.0f;
          rig->run(n);

          const float* L = in[kPlaneL];
          const float* R = in[kPlaneR];
          const float* C = in[kPlaneC];
          const float* LFE = in[kPlaneLfe];
          float S[kBlockFrames], Lsp[kBlockFrames], Rsp[kBlockFrames], delta[kBlockFrames];
          float E[kBlockFrames], shelfed[kBlockFrames], cOut[kBlockFrames], B[kBlockFrames];
          float sigma[kBlockFrames], fl[kBlockFrames], fr[kBlockFrames], sl[kBlockFrames], sr[kBlockFrames];
          float lfeOut[kBlockFrames], tmp[kBlockFrames], boost[kBlockFrames];
          for (int32_t i = 0; i < n; ++i) {
            S[i] = L[i] + R[i];
            const float d = L[i] - R[i];
            Lsp[i] = synth ? d : in[kPlaneLs][i];
            Rsp[i] = synth ? -d : in[kPlaneRs][i];
            delta[i] = d * row.diffGain;
            E[i] = (row.hasCenter ? C[i] : S[i]) * row.centerGain;
            shelfed[i] = E[i];
          }
          differenceShaper(cc.shaping, mode == kHp, sb.frontDiffShaping, delta, tmp, n);
          // Center feed: plus its shelf boost; the C output; 0.71 of it in the front pair in the six-channel mode;
          // the front sum with a center input; the LFE input for stereo output.
          boosts::process(cb.centerShelf, cc.centerShelf, sb.centerShelf, shelfed, n);
          for (int32_t i = 0; i < n; ++i) {
            E[i] = shelfed[i] + E[i];
            cOut[i] = E[i];
            if (six) E[i] = E[i] * 0.71f;
            if (row.hasCenter) E[i] = S[i] * 0.1f + E[i];
            if (stereo) E[i] = LFE[i] + E[i];
            B[i] = Lsp[i] - Rsp[i];
            sigma[i] = Rsp[i] + Lsp[i];
          }
          surroundShaper(cc.shaping, sb.surroundDiffShaping, B, tmp, n);
          if (!synth) surroundShaper(cc.shaping, sb.surroundSumShaping, sigma, tmp, n);
          for (int32_t i = 0; i < n; ++i) {
            B[i] = B[i] * g;
            sigma[i] = synth ? 0.0f : sigma[i] * row.surroundSumGain;
            fl[i] = (L[i] * 0.126f + E[i]) + delta[i];
            fr[i] = (R[i] * 0.126f - delta[i]) + E[i];
            const float a = (Lsp[i] * 0.251f + sigma[i]) + B[i];
            sl[i] = a + a * 0.6f;
            const float c = (Rsp[i] * 0.251f - B[i]) + sigma[i];
            sr[i] = c + c * 0.6f;
            if (stereo) {
              fl[i] = sl[i] + fl[i];
              fr[i] = sr[i] + fr[i];
            }
            lfeOut[i] = ((sigma[i] + LFE[i]) + E[i]) * 0.5f;
          }
          // Front pair: the stereo bass enhancer with its bass signal added back, or the crossover.
          if (enhancers) {
            bass::process(cb.stereoPath.bass, cc.stereoPath.bass, sb.stereoPath.bass, 0.0f, n, fl, fr, tw);
            for (int32_t i = 0; i < n; ++i) {
              fl[i] = fl[i] + tw[i];
              fr[i] = tw[i] + fr[i];
            }
          } else if (multi) {
            biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverL], fl, fl, n);
            biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverR], fr, fr, n);
          }
          for (int32_t i = 0; i < n; ++i) boost[i] = fl[i];
          boosts::process(cb.stereoPath.leftPresence, cc.stereoPath.presence, sb.stereoPath.leftPresence, boost, n);
          for (int32_t i = 0; i < n; ++i) fl[i] = fl[i] + boost[i];
          for (int32_t i = 0; i < n; ++i) boost[i] = fr[i];
          boosts::process(cb.stereoPath.rightPresence, cc.stereoPath.presence, sb.stereoPath.rightPresence, boost, n);
          for (int32_t i = 0; i < n; ++i) fr[i] = fr[i] + boost[i];
          if (multi) {
            // LFE: the LFE bass enhancer on the halved plane, its bass signal in place of the plane; or
            // the inverted crossover low-pass. Surround and center high-passes, the center presence.
            if (enhancers) {
              for (int32_t i = 0; i < n; ++i) tmp[i] = lfeOut[i] = lfeOut[i] * 0.5f;
              bass::process(cb.lfeBass, cc.lfeBass, sb.lfeBass, 0.0f, n, lfeOut, tmp, tw);
              for (int32_t i = 0; i < n; ++i) lfeOut[i] = tw[i];
            } else {
              biquadSection(*cc.crossover.lowpass, sb.crossoverState[kXoverLfe], lfeOut, lfeOut, n);
              for (int32_t i = 0; i < n; ++i) lfeOut[i] = -lfeOut[i];
            }
            biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverLs], sl, sl, n);
            biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverRs], sr, sr, n);
          }
          if (six) {
            biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverC], cOut, cOut, n);
            for (int32_t i = 0; i < n; ++i) boost[i] = cOut[i];
            boosts::process(cb.centerPresence, cc.centerPresence, sb.centerPresence, boost, n);
            for (int32_t i = 0; i < n; ++i) cOut[i] = cOut[i] + boost[i];
          }
          flushStep(sb.flushRing);

          for (int32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "block " << b << " sample " << i);
            const float tol = 2e-6f;
            EXPECT_NEAR(rig->planes[kPlaneL][i], fl[i], tol);
            EXPECT_NEAR(rig->planes[kPlaneR][i], fr[i], tol);
            EXPECT_NEAR(rig->planes[kPlaneLs][i], sl[i], tol);
            EXPECT_NEAR(rig->planes[kPlaneRs][i], sr[i], tol);
            if (six) {
              EXPECT_NEAR(rig->planes[kPlaneC][i], cOut[i], tol);
            } else {
              EXPECT_EQ(rig->planes[kPlaneC][i], C[i]);
            }
            if (multi) {
              EXPECT_NEAR(rig->planes[kPlaneLfe][i], lfeOut[i], tol);
            } else {
              EXPECT_EQ(rig->planes[kPlaneLfe][i], LFE[i]);
            }
            for (float v : {fl[i], fr[i], sl[i], sr[i], cOut[i], lfeOut[i]})
              largest = std::fmax(largest, std::fabs(v));
          }
        }
        EXPECT_GT(largest, 0.1);  // the fixture carries real signal through every block
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace orla
