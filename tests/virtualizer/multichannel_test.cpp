// The virtual-surround network against its closed forms (single inputs, and every plane of every mode in
// double precision), the stereo branch, and the per-call ring of the virtualizer.
#include "virtualizer/multichannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blocks/block_test_util.h"
#include "virtualizer/shaper_stages.h"
#include "virtualizer/shaping.h"
#include "virtualizer/stereo_path.h"
#include "virtualizer/virt_rig.h"

namespace orla {
namespace {

using test::Noise;
using test::VirtRig;
using testutil::BiquadReference;
using testutil::FirstOrderReference;

constexpr int kBlocks = 24;
constexpr InputLayout kSt = InputLayout::kStereo, kNet = InputLayout::kStereoNetwork;
constexpr OutputMode kSpk = OutputMode::kSpeakers, kHp = OutputMode::kHeadphones,
                     kMulti = OutputMode::kFreshFivePlane, kSix = OutputMode::kSixChannel;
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
  const Case cases[] = {{kNet, kSpk, 0.355f}, {kNet, kHp, 0.355f},  {kNet, kMulti, 1.41f},
                        {kNet, kSix, 1.41f},  {kSt, kMulti, 1.41f}, {kSt, kSix, 1.41f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(k.layout) << " mode "
                                    << static_cast<int>(k.mode));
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
    SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(k.layout) << " mode "
                                    << static_cast<int>(k.mode));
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
    for (float w : rig->state.shaping.difference) EXPECT_EQ(w, 0.0f);
  }
}

// Layout 1 to stereo: the stereo path renders L + LFE and R + LFE; nothing of the network runs and the
// other planes are left as they are. Every combination advances the engine ring by exactly one entry per
// call, also for a call of no frames.
TEST(Virtualizer, StereoBranchFeedsTheStereoPathAndEveryCallTakesOneEngineFlushStep) {
  for (InputLayout layout : kLayouts) {
    for (OutputMode mode : kModes) {
      SCOPED_TRACE(testing::Message()
                   << "layout " << static_cast<int>(layout) << " mode " << static_cast<int>(mode));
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
        for (float w : rig->state.shaping.difference) EXPECT_EQ(w, 0.0f);
        for (float w : rig->state.shaping.surroundDiff) EXPECT_EQ(w, 0.0f);
        for (auto& pair : rig->state.crossover.words) EXPECT_EQ(pair[0], 0.0f);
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
      {kSix, 1, 1, false, false, true}, {kSix, 0, 1, true, false, true},   {kMulti, 1, 0, false, true, true},
      {kMulti, 0, 0, true, true, true}, {kSpk, 0, 0, false, false, false}, {kHp, 1, 1, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(k.mode) << " bass " << k.stereoBass
                                    << k.lfeBass);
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
      return rig->state.crossover.words[pair][0] != 0.0f || rig->state.crossover.words[pair][1] != 0.0f;
    };
    EXPECT_EQ(touched(kXoverL), k.frontCrossover);
    EXPECT_EQ(touched(kXoverR), k.frontCrossover);
    EXPECT_EQ(touched(kXoverLfe), k.lfeCrossover);
    EXPECT_EQ(touched(kXoverLs), k.surroundCrossover);
    EXPECT_EQ(touched(kXoverRs), k.surroundCrossover);
    EXPECT_EQ(touched(kXoverC), k.mode == kSix);
  }
}

// The network's closed form, sample by sample in double precision, with every filter a direct-form
// reference of its set (nothing of the single-precision sections under test): with D = L - R, S = L + R,
// Ls', Rs' the surround inputs or (D, -D) for synthesized surrounds,
//   difference feed  Delta = DiffShaper(diffGain D), DiffShaper(x) = F2(F0 x) + a F0 x + b F1(F0 x)
//   center feed      E1 = E0 + shelf(E0), E0 = centerGain (C or S); C out = E1 in the six-channel mode;
//                    E = 0.71 E1 there (else E1), + 0.1 S with a center input, + LFE for stereo output
//   surround feeds   B = g SurShaper(Ls' - Rs'), Sigma = sumGain SurShaper(Ls' + Rs') or 0,
//                    SurShaper(x) = 0.34 F5 x + 0.665 F4(F3 x)
//   front            L = 0.126 L + E + Delta, R = 0.126 R - Delta + E
//   surrounds        Ls = (1 + v)(0.251 Ls' + Sigma + B), Rs = (1 + v)(0.251 Rs' - B + Sigma),
//                    added to L and R for stereo output
//   LFE              0.5 (Sigma + LFE + E)
// then the bass management and the output blocks: the front pair through the stereo bass enhancer (its bass
// signal added back) or, for multichannel output, the crossover high-pass, then the presence pair; the LFE
// plane through the LFE bass enhancer fed the halved plane (its bass signal replaces the plane) or the
// inverted crossover low-pass; the surrounds and the center output through the high-pass, the center
// through its presence boost. The bass enhancers are nonlinear: the reference runs the block itself, from
// rest, on its own rendering of the enhancer's inputs, with the envelope unscaled.
class NetworkReference {
 public:
  NetworkReference(const VirtualizerSettings& s, const RateTables& t)
      : s_(s),
        t_(t),
        row_(layoutRow(s.inputLayout)),
        stereo_(isStereo(s.outputMode)),
        multi_(isMultichannel(s.outputMode)),
        six_(producesCenter(s.outputMode)),
        g_(row_.synthSurrounds && stereo_ ? 0.355 : row_.surroundDiffGain),
        f0_(t.shaping.stage[0]),
        f1_(t.shaping.stage[1]),
        f2_(t.shaping.stage[2]),
        diffF3_(t.shaping.stage[3]),
        diffF4_(t.shaping.stage[4]),
        diffF5_(t.shaping.stage[5]),
        sumF3_(t.shaping.stage[3]),
        sumF4_(t.shaping.stage[4]),
        sumF5_(t.shaping.stage[5]),
        shelf_(t.shelf.section),
        highpass_{BiquadReference(t.crossover.highpass[s.crossover.choice]),
                  BiquadReference(t.crossover.highpass[s.crossover.choice]),
                  BiquadReference(t.crossover.highpass[s.crossover.choice]),
                  BiquadReference(t.crossover.highpass[s.crossover.choice]),
                  BiquadReference(t.crossover.highpass[s.crossover.choice])},
        lowpass_(t.crossover.lowpass[s.crossover.choice]),
        presence_{BiquadReference(t.presence.section), BiquadReference(t.presence.section),
                  BiquadReference(t.presence.section)} {
    for (BassEnhancer* e : {&frontBass_, &lfeBass_}) {
      e->settings = e == &frontBass_ ? s.stereoPath.bass : s.lfeBass;
      bass::derive(e->settings, t.bass, e->coeffs);
      bass::resetState(e->state);
    }
  }

  // The produced planes of one block (L, R, Ls, Rs, C, LFE) from the planes the network receives.
  void block(const float in[kInputPlaneCount][kBlockFrames], int32_t n,
             double out[kOutputPlaneCount][kBlockFrames]) {
    const bool headphones = s_.outputMode == OutputMode::kHeadphones;
    const double a = headphones ? 0.158 : 0.5, b = headphones ? 1.78 : 1.41;
    const double v = s_.surroundLevel;
    double lfeMix[kBlockFrames];
    for (int32_t i = 0; i < n; ++i) {
      const double L = in[kPlaneL][i], R = in[kPlaneR][i], C = in[kPlaneC][i], LFE = in[kPlaneLfe][i];
      const double D = L - R, S = L + R;
      const double lsIn = row_.synthSurrounds ? D : in[kPlaneLs][i];
      const double rsIn = row_.synthSurrounds ? -D : in[kPlaneRs][i];

      const double x0 = f0_.step(row_.diffGain * D);
      const double delta = f2_.step(x0) + a * x0 + b * f1_.step(x0);

      const double e0 = row_.centerGain * (row_.hasCenter ? C : S);
      const double e1 = e0 + s_.centerShelf.level * shelf_.step(e0);
      double e = six_ ? 0.71 * e1 : e1;
      if (row_.hasCenter) e += 0.1 * S;
      if (stereo_) e += LFE;

      const double dIn = lsIn - rsIn;
      const double bFeed = g_ * (0.34 * diffF5_.step(dIn) + 0.665 * diffF4_.step(diffF3_.step(dIn)));
      double sigma = 0.0;
      if (!row_.synthSurrounds) {
        const double sIn = lsIn + rsIn;
        sigma = row_.surroundSumGain * (0.34 * sumF5_.step(sIn) + 0.665 * sumF4_.step(sumF3_.step(sIn)));
      }

      double l = 0.126 * L + e + delta, r = 0.126 * R - delta + e;
      const double ls = (1.0 + v) * (0.251 * lsIn + sigma + bFeed);
      const double rs = (1.0 + v) * (0.251 * rsIn - bFeed + sigma);
      if (stereo_) {
        l += ls;
        r += rs;
      }
      out[kPlaneL][i] = l;
      out[kPlaneR][i] = r;
      out[kPlaneLs][i] = ls;
      out[kPlaneRs][i] = rs;
      out[kPlaneC][i] = e1;
      lfeMix[i] = 0.5 * (sigma + LFE + e);
    }

    if (s_.stereoPath.bass.enabled != 0) {
      float fl[kBlockFrames], fr[kBlockFrames], w[3 * kBlockFrames];
      for (int32_t i = 0; i < n; ++i) {
        fl[i] = static_cast<float>(out[kPlaneL][i]);
        fr[i] = static_cast<float>(out[kPlaneR][i]);
      }
      frontBass_.run(fl, fr, w, n);
      for (int32_t i = 0; i < n; ++i) {
        out[kPlaneL][i] = double(fl[i]) + w[i];
        out[kPlaneR][i] = double(fr[i]) + w[i];
      }
    } else if (multi_) {
      for (int32_t i = 0; i < n; ++i) {
        out[kPlaneL][i] = highpass_[0].step(out[kPlaneL][i]);
        out[kPlaneR][i] = highpass_[1].step(out[kPlaneR][i]);
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      out[kPlaneL][i] += 4.0 * s_.stereoPath.leftPresence.level * presence_[0].step(out[kPlaneL][i]);
      out[kPlaneR][i] += 4.0 * s_.stereoPath.rightPresence.level * presence_[1].step(out[kPlaneR][i]);
    }
    if (!multi_) return;

    if (s_.lfeBass.enabled != 0) {
      float half[kBlockFrames], copy[kBlockFrames], w[3 * kBlockFrames];
      for (int32_t i = 0; i < n; ++i) half[i] = copy[i] = static_cast<float>(lfeMix[i]) * 0.5f;
      lfeBass_.run(half, copy, w, n);
      for (int32_t i = 0; i < n; ++i) out[kPlaneLfe][i] = w[i];
    } else {
      for (int32_t i = 0; i < n; ++i) out[kPlaneLfe][i] = -lowpass_.step(lfeMix[i]);
    }
    for (int32_t i = 0; i < n; ++i) {
      out[kPlaneLs][i] = highpass_[2].step(out[kPlaneLs][i]);
      out[kPlaneRs][i] = highpass_[3].step(out[kPlaneRs][i]);
      if (six_) {
        const double c = highpass_[4].step(out[kPlaneC][i]);
        out[kPlaneC][i] = c + 4.0 * s_.centerPresence.level * presence_[2].step(c);
      }
    }
  }

 private:
  struct BassEnhancer {
    BassEnhancerSettings settings;
    BassEnhancerCoeffs coeffs;
    BassEnhancerState state;
    void run(float* a, float* b, float* w, int32_t n) {
      bass::process(settings, coeffs, state, 0.0f, n, a, b, w);
    }
  };

  const VirtualizerSettings& s_;
  const RateTables& t_;
  const LayoutRow& row_;
  const bool stereo_, multi_, six_;
  const double g_;
  FirstOrderReference f0_, f1_, f2_, diffF3_, diffF4_, diffF5_, sumF3_, sumF4_, sumF5_, shelf_;
  BiquadReference highpass_[5];  // L, R, Ls, Rs, C
  BiquadReference lowpass_;
  BiquadReference presence_[3];  // left, right, center
  BassEnhancer frontBass_{}, lfeBass_{};
};

// Every layout (but the stereo branch) with every output mode, the bass enhancers on or off, every boost at
// work with a level of its own, signal on every plane the layout carries: each produced plane follows the
// closed form. Planes the mode does not produce (C outside the six-channel mode, LFE for stereo output)
// keep their input.
TEST(Network, EveryProducedPlaneFollowsTheClosedForm) {
  for (InputLayout layout : kLayouts) {
    for (OutputMode mode : kModes) {
      for (int32_t enhancers : {0, 1}) {
        if (layout == kSt && isStereo(mode)) continue;  // the stereo branch
        SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " mode "
                                        << static_cast<int>(mode) << " enhancers " << enhancers);
        auto rig = VirtRig::make(RateClass::k44100);
        VirtualizerSettings& s = rig->settings;
        s.inputLayout = layout;
        setOutputMode(s, mode);
        s.stereoPath.bass.enabled = enhancers;
        s.lfeBass.enabled = enhancers;
        s.lfeBass.speakerSize = 5;
        s.centerShelf.level = 0.7f;
        s.centerPresence.level = 0.45f;
        s.stereoPath.leftPresence.level = 0.2f;
        s.stereoPath.rightPresence.level = 0.6f;
        s.crossover.choice = 1;
        rig->derive();
        ASSERT_EQ(rig->coeffs.crossover.pair, 1);
        NetworkReference ref(s, *rig->tables);  // with the crossover choice in 0..3 as its pair

        const LayoutRow& row = layoutRow(layout);
        Noise noise(18, 0.5f);
        double worst[kOutputPlaneCount] = {}, largest[kOutputPlaneCount] = {};
        for (int b = 0; b < 300; ++b) {
          const int32_t n = blockLength(b);
          float in[kInputPlaneCount][kBlockFrames] = {};
          for (int k = 0; k < kInputPlaneCount; ++k)
            for (int32_t i = 0; i < n; ++i) rig->planes[k][i] = in[k][i] = row.carries[k] ? noise() : 0.0f;
          rig->run(n);
          double want[kOutputPlaneCount][kBlockFrames];
          ref.block(in, n, want);
          for (int k = 0; k < kOutputPlaneCount; ++k) {
            const bool produced =
                k == kPlaneC ? producesCenter(mode) : (k == kPlaneLfe ? isMultichannel(mode) : true);
            for (int32_t i = 0; i < n; ++i) {
              if (!produced) {
                ASSERT_EQ(rig->planes[k][i], in[k][i]) << "plane " << k;
                continue;
              }
              worst[k] = std::fmax(worst[k], std::fabs(rig->planes[k][i] - want[k][i]));
              largest[k] = std::fmax(largest[k], std::fabs(want[k][i]));
            }
          }
        }
        for (int k = 0; k < kOutputPlaneCount; ++k) {
          const bool produced =
              k == kPlaneC ? producesCenter(mode) : (k == kPlaneLfe ? isMultichannel(mode) : true);
          if (!produced) continue;
          SCOPED_TRACE(testing::Message() << "plane " << k);
          // The single-precision network's rounding stays below 5e-6 of each plane's peak for stereo output;
          // the crossover's poles near z = 1 and the resonant bands of the bass enhancers magnify it to
          // below 1e-4 on the multichannel planes.
          EXPECT_LT(worst[k], (isStereo(mode) ? 5e-6 : 1e-4) * largest[k]);
          EXPECT_GT(largest[k], 0.01);  // the fixture carries real signal to every plane
        }
      }
    }
  }
}

}  // namespace
}  // namespace orla
