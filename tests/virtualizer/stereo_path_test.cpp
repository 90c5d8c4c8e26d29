// The stereo path: transparency, the polarity rule and where the boosts take
// their signal.
#include <gtest/gtest.h>

#include <cmath>

#include "virtualizer/stereo_path.h"
#include "virtualizer/virt_rig.h"

namespace orla {
namespace {

using test::Noise;
using test::VirtRig;

constexpr int32_t kN = kBlockFrames;
constexpr SpatialMode kMono = SpatialMode::kMonoBand, kMidSide = SpatialMode::kMidSide,
                      kCross = SpatialMode::kCrossFeed;

// Bass enhancer and spatial processor off, every boost level 0: the path returns its input exactly while
// the limiter's gain is 1.0, also for samples of exactly full scale; the first sample above full scale
// pulls the gain down.
TEST(StereoPath, IsTransparentWithEveryBlockNeutralUntilAboveFullScale) {
  for (RateClass rc : {RateClass::k32000, RateClass::k44100, RateClass::k48000}) {
    auto rig = VirtRig::make(rc);
    StereoPathSettings& sp = rig->settings.stereoPath;
    sp.bass.enabled = 0;
    sp.spatial.enabled = 0;
    rig->silenceBoosts();
    Noise noise(21);
    for (int b = 0; b < 200; ++b) {
      float l[kN], r[kN], inL[kN], inR[kN];
      for (int32_t i = 0; i < kN; ++i) {
        inL[i] = l[i] = (i == 3) ? 1.0f : noise();
        inR[i] = r[i] = (i == 5) ? -1.0f : noise();
      }
      rig->runStereo(l, r, kN);
      for (int32_t i = 0; i < kN; ++i) {
        ASSERT_EQ(l[i], inL[i]);
        ASSERT_EQ(r[i], inR[i]);
      }
    }
    EXPECT_EQ(rig->state.stereoPath.limiter.gain, 1.0f);

    float l[kN] = {}, r[kN] = {};
    l[0] = 1.5f;
    rig->runStereo(l, r, kN);
    EXPECT_LT(rig->state.stereoPath.limiter.gain, 1.0f);
    EXPECT_LT(l[0], 1.5f);
  }
}

// With every boost level 0 and the limiter at unity gain, each channel leaves the path as
// 4 (s a + beta): a the spatial output of the pre-scaled channel after the bass enhancer took its low
// band out, beta the bass signal, s = -1 exactly for the mono band mode on speakers with the bass enhancer
// on (whether or not the spatial processor runs). A twin engine runs the first three stages by hand.
TEST(StereoPath, BassSignalJoinsTheChannelsWithThePolarityOfTheMode) {
  struct Case {
    SpatialMode mode;
    int32_t headphone, spatialOn, bassOn;
    float sign;
  };
  const Case cases[] = {
      {kMono, 0, 1, 1, -1.0f}, {kMono, 0, 0, 1, -1.0f}, {kMono, 1, 1, 1, 1.0f},  {kMono, 1, 0, 1, 1.0f},
      {kMidSide, 0, 1, 1, 1.0f}, {kCross, 0, 1, 1, 1.0f}, {kMono, 0, 1, 0, 1.0f}, {kMidSide, 0, 0, 0, 1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(k.mode) << " headphone " << k.headphone << " spatial "
                                    << k.spatialOn << " bass " << k.bassOn);
    auto rig = VirtRig::make(RateClass::k44100);
    auto twin = VirtRig::make(RateClass::k44100);
    for (VirtRig* r : {rig.get(), twin.get()}) {
      setOutputMode(r->settings, k.headphone ? OutputMode::kHeadphones : OutputMode::kSpeakers);
      StereoPathSettings& sp = r->settings.stereoPath;
      sp.spatial.mode = k.mode;
      sp.spatial.enabled = k.spatialOn;
      sp.bass.enabled = k.bassOn;
      r->silenceBoosts();
    }
    StereoPathSettings& tsp = twin->settings.stereoPath;
    const StereoPathCoeffs& tsc = twin->coeffs.stereoPath;
    Noise noise(22, 0.2f);
    for (int b = 0; b < 300; ++b) {
      float l[kN], r[kN], al[kN], ar[kN];
      for (int32_t i = 0; i < kN; ++i) {
        al[i] = l[i] = noise();
        ar[i] = r[i] = noise();
      }
      float* w5 = rig->workRun(5, kN);
      for (int32_t i = 0; i < kN; ++i) w5[i] = 99.0f;
      rig->runStereo(l, r, kN);

      // The first three stages on the twin: pre-scale, bass enhancer, spatial processor.
      for (int32_t i = 0; i < kN; ++i) {
        al[i] *= 0.25f;
        ar[i] *= 0.25f;
      }
      float beta[kN];
      twin->derive();
      if (k.bassOn) {
        bass::process(tsp.bass, tsc.bass, twin->state.stereoPath.bass, 4.0f, kN, al, ar, twin->work);
        for (int32_t i = 0; i < kN; ++i) beta[i] = twin->work[i];
      }
      if (k.spatialOn) spatial::process(tsp.spatial, tsc.spatial, twin->state.stereoPath.spatial, kN, al, ar, twin->work);

      for (int32_t i = 0; i < kN; ++i) {
        if (k.bassOn) {
          ASSERT_EQ(w5[i], beta[i]);
          ASSERT_EQ(l[i], (k.sign * al[i] + beta[i]) * 4.0f);
          ASSERT_EQ(r[i], (k.sign * ar[i] + beta[i]) * 4.0f);
        } else {
          ASSERT_EQ(w5[i], 99.0f);  // the bass run is not written
          ASSERT_EQ(l[i], al[i] * 4.0f);
          ASSERT_EQ(r[i], ar[i] * 4.0f);
        }
      }
    }
    ASSERT_EQ(rig->state.stereoPath.limiter.gain, 1.0f);
  }
}

// The presence and shelf boosts of one side both work from the spatial output of that side: raising the
// presence level on one side changes that side by the extra presence signal alone (so the shelf signal is
// unchanged) and leaves the other side exactly as it was.
TEST(StereoPath, PresenceAndShelfOfOneSideWorkFromTheSameSpatialOutput) {
  for (bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "right");
    auto low = VirtRig::make(RateClass::k48000);
    auto high = VirtRig::make(RateClass::k48000);
    (left ? low->settings.stereoPath.leftPresence : low->settings.stereoPath.rightPresence).level = 0.3f;
    (left ? high->settings.stereoPath.leftPresence : high->settings.stereoPath.rightPresence).level = 0.6f;
    const BiquadCoeffs& hp = low->tables->presence.section;
    float hpState[2] = {0, 0};
    Noise noise(23, 0.05f);
    for (int b = 0; b < 300; ++b) {
      float l1[kN], r1[kN], l2[kN], r2[kN];
      for (int32_t i = 0; i < kN; ++i) {
        l1[i] = l2[i] = noise();
        r1[i] = r2[i] = noise();
      }
      low->runStereo(l1, r1, kN);
      high->runStereo(l2, r2, kN);
      ASSERT_EQ(low->state.stereoPath.limiter.gain, 1.0f);
      ASSERT_EQ(high->state.stereoPath.limiter.gain, 1.0f);

      // The spatial output of the boosted side, as the path left it in its work area (W0 left, W1 right).
      float extra[kN];
      const float* spatialOut = left ? low->workRun(0, kN) : low->workRun(1, kN);
      biquadSection(hp, hpState, spatialOut, extra, kN);
      const float* changed1 = left ? l1 : r1;
      const float* changed2 = left ? l2 : r2;
      const float* same1 = left ? r1 : l1;
      const float* same2 = left ? r2 : l2;
      for (int32_t i = 0; i < kN; ++i) {
        ASSERT_EQ(same1[i], same2[i]);
        ASSERT_NEAR(changed2[i] - changed1[i], 4.0 * (4.0 * 0.3) * extra[i], 2e-6) << b << ":" << i;
      }
    }
  }
}

// Every block of the path at work, with a different presence and shelf level on each side and an input
// loud enough for the limiter to act: each channel leaves as 4 x limit(s a + beta + P(a) + H(a)), a being
// that side's spatial output, P and H its presence and shelf boost signals, beta the bass signal. A twin
// engine runs the blocks by hand.
TEST(StereoPath, EveryBlockInItsPlaceFollowsTheClosedForm) {
  struct Case {
    SpatialMode mode;
    int32_t headphone, spatialOn, bassOn;
  };
  const Case cases[] = {{kMono, 0, 1, 1}, {kMidSide, 0, 1, 1}, {kCross, 0, 1, 1}, {kCross, 1, 1, 1},
                        {kMono, 0, 0, 1}, {kMono, 0, 1, 0},    {kMidSide, 1, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(k.mode) << " headphone " << k.headphone << " spatial "
                                    << k.spatialOn << " bass " << k.bassOn);
    auto rig = VirtRig::make(RateClass::k32000);
    auto twin = VirtRig::make(RateClass::k32000);
    for (VirtRig* r : {rig.get(), twin.get()}) {
      setOutputMode(r->settings, k.headphone ? OutputMode::kHeadphones : OutputMode::kSpeakers);
      StereoPathSettings& sp = r->settings.stereoPath;
      sp.spatial.mode = k.mode;
      sp.spatial.enabled = k.spatialOn;
      sp.bass.enabled = k.bassOn;
      sp.leftPresence.level = 0.3f;
      sp.rightPresence.level = 0.5f;
      sp.leftShelf.level = 0.4f;
      sp.rightShelf.level = 0.7f;
    }
    StereoPathSettings& tsp = twin->settings.stereoPath;
    const StereoPathCoeffs& tsc = twin->coeffs.stereoPath;
    StereoPathState& tss = twin->state.stereoPath;
    const float s = (k.bassOn && k.mode == kMono && !k.headphone) ? -1.0f : 1.0f;
    Noise noise(24, 0.8f);
    float lowestGain = 1.0f;
    for (int b = 0; b < 300; ++b) {
      float l[kN], r[kN], al[kN], ar[kN];
      for (int32_t i = 0; i < kN; ++i) {
        al[i] = l[i] = noise();
        ar[i] = r[i] = noise();
      }
      rig->runStereo(l, r, kN);
      lowestGain = std::fmin(lowestGain, rig->state.stereoPath.limiter.gain);

      float beta[kN] = {}, pl[kN], pr[kN], hl[kN], hr[kN];
      for (int32_t i = 0; i < kN; ++i) {
        al[i] *= 0.25f;
        ar[i] *= 0.25f;
      }
      twin->derive();
      if (k.bassOn) {
        bass::process(tsp.bass, tsc.bass, tss.bass, 4.0f, kN, al, ar, twin->work);
        for (int32_t i = 0; i < kN; ++i) beta[i] = twin->work[i];
      }
      if (k.spatialOn) spatial::process(tsp.spatial, tsc.spatial, tss.spatial, kN, al, ar, twin->work);
      for (int32_t i = 0; i < kN; ++i) {
        pl[i] = hl[i] = al[i];
        pr[i] = hr[i] = ar[i];
      }
      boosts::process(tsp.leftPresence, tsc.presence, tss.leftPresence, pl, kN);
      boosts::process(tsp.rightPresence, tsc.presence, tss.rightPresence, pr, kN);
      boosts::process(tsp.leftShelf, tsc.shelf, tss.leftShelf, hl, kN);
      boosts::process(tsp.rightShelf, tsc.shelf, tss.rightShelf, hr, kN);
      float el[kN], er[kN];
      for (int32_t i = 0; i < kN; ++i) {
        el[i] = hl[i] + (pl[i] + (beta[i] + s * al[i]));
        er[i] = hr[i] + (pr[i] + (beta[i] + s * ar[i]));
      }
      limiter::process(tsp.limiter, tsc.limiter, tss.limiter, kN, el, er);
      for (int32_t i = 0; i < kN; ++i) {
        ASSERT_NEAR(l[i], el[i] * 4.0f, 1e-5) << b << ":" << i;
        ASSERT_NEAR(r[i], er[i] * 4.0f, 1e-5) << b << ":" << i;
      }
    }
    EXPECT_LT(lowestGain, 0.9f);  // the limiter did act
  }
}

}  // namespace
}  // namespace orla
