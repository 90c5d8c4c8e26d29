// The stereo path: transparency, the exact quarter-level scaling around the limiter, the limiter's place at
// the end, and every block in its place against the path's closed form.
#include "virtualizer/stereo_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "blocks/block_test_util.h"
#include "blocks/spatial_reference.h"
#include "virtualizer/virt_rig.h"

namespace orla {
namespace {

using test::Noise;
using test::VirtRig;
using testutil::BiquadReference;
using testutil::FirstOrderReference;
using testutil::SpatialReference;

constexpr int32_t kN = kBlockFrames;
constexpr SpatialMode kMono = SpatialMode::kMonoBand, kMidSide = SpatialMode::kMidSide,
                      kCross = SpatialMode::kCrossFeed;

// How the blocks are set for one rendering.
struct Scene {
  SpatialMode mode;
  int32_t headphone, spatialOn, bassOn;
};
const Scene kScenes[] = {
    {kMono, 0, 1, 1},  {kMono, 0, 0, 1},  {kMono, 1, 1, 1}, {kMono, 1, 0, 1},    {kMidSide, 0, 1, 1},
    {kCross, 0, 1, 1}, {kCross, 1, 1, 1}, {kMono, 0, 1, 0}, {kMidSide, 0, 0, 0}, {kMidSide, 1, 0, 0},
};

// A rig at 32 kHz with a scene's blocks, a presence and a shelf level of its own on each side, and the
// limiter on or off.
std::unique_ptr<VirtRig> rigFor(const Scene& k, int32_t limiterOn) {
  auto rig = VirtRig::make(RateClass::k32000);
  setOutputMode(rig->settings, k.headphone ? OutputMode::kHeadphones : OutputMode::kSpeakers);
  StereoPathSettings& sp = rig->settings.stereoPath;
  sp.spatial.mode = k.mode;
  sp.spatial.enabled = k.spatialOn;
  sp.bass.enabled = k.bassOn;
  sp.limiter.enabled = limiterOn;
  sp.leftPresence.level = 0.3f;
  sp.rightPresence.level = 0.5f;
  sp.leftShelf.level = 0.4f;
  sp.rightShelf.level = 0.7f;
  return rig;
}

// Runs the path over blocks of 16 frames of the given input, in place.
void render(VirtRig& rig, std::vector<float>& l, std::vector<float>& r) {
  for (size_t at = 0; at < l.size(); at += kN) rig.runStereo(&l[at], &r[at], kN);
}

std::vector<float> noise(size_t count, uint32_t seed, float amplitude) {
  Noise n(seed, amplitude);
  std::vector<float> v(count);
  for (float& x : v) x = n();
  return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::string describe(const Scene& k) {
  return testing::PrintToString(static_cast<int>(k.mode)) + " headphone " + std::to_string(k.headphone) +
         " spatial " + std::to_string(k.spatialOn) + " bass " + std::to_string(k.bassOn);
}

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

// The chain runs at a quarter of the signal level around the limiter, and the bass enhancer's envelope is
// scaled back by 4 for its servo. Both factors are powers of two, so while the limiter stays at unity the
// path renders bit for bit what it renders with the limiter switched off (no scaling, envelope as it is).
// An envelope left at a quarter, or a scaling that is not undone, changes the rendering.
TEST(StereoPath, QuarterLevelChainIsExactWhileTheLimiterRests) {
  for (const Scene& k : kScenes) {
    SCOPED_TRACE(describe(k));
    auto on = rigFor(k, 1);
    auto off = rigFor(k, 0);
    const std::vector<float> l0 = noise(4800, 31, 0.03f), r0 = noise(4800, 32, 0.03f);
    std::vector<float> l1 = l0, r1 = r0, l2 = l0, r2 = r0;
    render(*on, l1, r1);
    render(*off, l2, r2);
    ASSERT_EQ(on->state.stereoPath.limiter.gain, 1.0f) << "the limiter acted";
    EXPECT_TRUE(sameBits(l1, l2));
    EXPECT_TRUE(sameBits(r1, r2));
  }
}

// The limiter is the last block and sees the quarter-level signal: with a loud input, the path's output is
// 4 x limit(0.25 x the output it renders without the limiter), limit being a limiter of its own from rest.
TEST(StereoPath, LimiterActsLastOnTheQuarterLevelSignal) {
  for (const Scene& k : kScenes) {
    SCOPED_TRACE(describe(k));
    auto on = rigFor(k, 1);
    auto off = rigFor(k, 0);
    std::vector<float> l0 = noise(4800, 33, 0.9f), r0 = noise(4800, 34, 0.9f);
    for (size_t i = 1600; i < 2400; ++i) l0[i] *= 4.0f;  // a loud stretch on one side, then recovery
    std::vector<float> l1 = l0, r1 = r0, l2 = l0, r2 = r0;
    render(*on, l1, r1);
    render(*off, l2, r2);

    LimiterSettings settings = on->settings.stereoPath.limiter;
    LimiterCoeffs coeffs{};
    limiter::derive(on->tables->limiter, coeffs);
    LimiterState state{};
    limiter::resetState(state);
    float lowest = 1.0f;
    for (size_t at = 0; at < l2.size(); at += kN) {
      float l[kN], r[kN];
      for (int32_t i = 0; i < kN; ++i) {
        l[i] = l2[at + i] * 0.25f;
        r[i] = r2[at + i] * 0.25f;
      }
      limiter::process(settings, coeffs, state, kN, l, r);
      lowest = std::min(lowest, state.gain);
      for (int32_t i = 0; i < kN; ++i) {
        ASSERT_EQ(l1[at + i], l[i] * 4.0f) << at + i;
        ASSERT_EQ(r1[at + i], r[i] * 4.0f) << at + i;
      }
    }
    EXPECT_LT(lowest, 0.8f);  // the limiter did act
  }
}

// Every block in its place, the limiter off (the test above shows what it adds): each channel leaves as
//   s a + beta + P(a) + H(a)
// with A, B and beta the channels and the bass signal of the bass enhancer (the nonlinear first block, run
// on its own from rest on the path's input), a the spatial processor's output for (A, B), P and H that
// side's presence and shelf boost signals of a, and s = -1 for the mono band mode on speakers with the
// bass enhancer on (whether or not the spatial processor runs), else +1. Disabled blocks drop out. The
// spatial processor and the boosts are double-precision references of their transfer functions.
TEST(StereoPath, EveryBlockInItsPlaceFollowsTheClosedForm) {
  for (const Scene& k : kScenes) {
    SCOPED_TRACE(describe(k));
    auto rig = rigFor(k, 0);
    const StereoPathSettings& sp = rig->settings.stereoPath;
    const RateTables& t = *rig->tables;
    const std::vector<float> l0 = noise(4800, 35, 0.8f), r0 = noise(4800, 36, 0.8f);
    std::vector<float> l = l0, r = r0;
    render(*rig, l, r);

    BassEnhancerSettings bassSettings = sp.bass;
    BassEnhancerCoeffs bassCoeffs{};
    bass::derive(bassSettings, t.bass, bassCoeffs);
    BassEnhancerState bassState{};
    bass::resetState(bassState);
    SpatialReference spatial(t.spatial, sp.spatial);
    BiquadReference presence[2] = {BiquadReference(t.presence.section), BiquadReference(t.presence.section)};
    FirstOrderReference shelf[2] = {FirstOrderReference(t.shelf.section),
                                    FirstOrderReference(t.shelf.section)};
    const double presenceLevel[2] = {sp.leftPresence.level, sp.rightPresence.level};
    const double shelfLevel[2] = {sp.leftShelf.level, sp.rightShelf.level};
    const double s = (k.bassOn && k.mode == kMono && !k.headphone) ? -1.0 : 1.0;

    double worst = 0.0, largest = 0.0;
    for (size_t at = 0; at < l0.size(); at += kN) {
      float a[kN], b[kN], beta[3 * kN] = {};
      std::copy(&l0[at], &l0[at] + kN, a);
      std::copy(&r0[at], &r0[at] + kN, b);
      if (k.bassOn) bass::process(bassSettings, bassCoeffs, bassState, 0.0f, kN, a, b, beta);
      for (int32_t i = 0; i < kN; ++i) {
        double side[2] = {a[i], b[i]};
        if (k.spatialOn) spatial.step(a[i], b[i], side[0], side[1]);
        const float* out[2] = {&l[at], &r[at]};
        for (int c = 0; c < 2; ++c) {
          const double want = s * side[c] + (k.bassOn ? beta[i] : 0.0) +
                              4.0 * presenceLevel[c] * presence[c].step(side[c]) +
                              shelfLevel[c] * shelf[c].step(side[c]);
          worst = std::max(worst, std::fabs(out[c][i] - want));
          largest = std::max(largest, std::fabs(want));
        }
      }
    }
    EXPECT_LT(worst, 1e-5 * largest) << "largest " << largest;
    EXPECT_GT(largest, 0.5);
  }
}

}  // namespace
}  // namespace orla
