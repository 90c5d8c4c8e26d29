#include "blocks/output_limiter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "block_test_util.h"

namespace orla {
namespace {

using testutil::kClasses;
using testutil::kNominalRate;

struct Bound {
  LimiterSettings settings{1, 0.75f};
  LimiterCoeffs coeffs{};
  LimiterState state{};
  explicit Bound(RateClass rc = RateClass::k48000, float depth = 0.75f) {
    settings.depth = depth;
    limiter::derive(limiter::classTable(rc), coeffs);
    limiter::resetState(state);
  }
  float recovery() const { return coeffs.table->recovery; }
  // Runs one block of a constant pair of samples and returns the left output of each sample.
  void constant(float a, float b, int32_t n, float* outL, float* outR = nullptr) {
    float r[16];
    for (int i = 0; i < n; ++i) {
      outL[i] = a;
      r[i] = b;
    }
    limiter::process(settings, coeffs, state, n, outL, r);
    if (outR != nullptr)
      for (int i = 0; i < n; ++i) outR[i] = r[i];
  }
};

TEST(LimiterTables, RecoveryIsOneDecibelPerSecond) {
  for (int c = 0; c < 3; ++c) {
    const double r = limiter::classTable(kClasses[c]).recovery;
    EXPECT_NEAR(std::pow(1.0 + r, kNominalRate[c]) / std::pow(10.0, 1.0 / 20.0), 1.0, 1e-7) << c;
  }
  EXPECT_EQ(limiter::classTable(RateClass::k32000).recovery,
            static_cast<float>(std::pow(10.0, 1.0 / (20.0 * 32000)) - 1));
}

TEST(Limiter, DefaultsAndReset) {
  LimiterSettings s{};
  limiter::defaults(s);
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.depth, 0.75f);
  Bound b;
  b.state.gain = 0.3f;
  limiter::resetState(b.state);
  EXPECT_EQ(b.state.gain, 1.0f);
}

TEST(Limiter, ConstantOverloadReachesTheFloor) {
  Bound b;
  float l[16], r[16];
  b.constant(1.0f, -1.0f, 16, l, r);
  const float expected[] = {0.85f, 0.748f, 0.6735f, 0.6165f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(l[i], expected[i], 1e-4f) << i;
  for (int i = 0; i < 10; ++i) EXPECT_GT(l[i], 0.4375f) << i;
  for (int i = 10; i < 16; ++i) EXPECT_EQ(l[i], 0.4375f) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], -l[i]) << i;
  EXPECT_EQ(b.state.gain, 0.4375f);
}

TEST(Limiter, RecoversToUnityAtOneDecibelPerSecond) {
  for (int c = 0; c < 3; ++c) {
    Bound b(kClasses[c]);
    float l[16];
    for (int k = 0; k < 2; ++k) b.constant(1.0f, 1.0f, 16, l);
    ASSERT_EQ(b.state.gain, 0.4375f);
    // One recovery step adds gain * recovery to the gain.
    b.constant(0.0f, 0.0f, 1, l);
    EXPECT_EQ(b.state.gain, 0.4375f + 0.4375f * b.recovery()) << c;
    long samples = 1;
    while (b.state.gain < 1.0f && samples < 10.0 * kNominalRate[c]) {
      b.constant(0.0f, 0.0f, 16, l);
      samples += 16;
    }
    // 20 log10(1 / 0.4375) = 7.18 dB at 1 dB per second.
    EXPECT_NEAR(samples / kNominalRate[c], 7.18, 0.05) << c;
    EXPECT_EQ(b.state.gain, 1.0f);
    b.constant(0.25f, 0.0f, 16, l);
    EXPECT_EQ(b.state.gain, 1.0f);
    EXPECT_EQ(l[15], 0.25f);
  }
}

TEST(Limiter, StepsFollowTheTable) {
  // A table whose recovery steps come every fourth sample and whose cut is half the class's: the gain
  // holds for three samples of recovery and grows on the fourth; an overload cuts by the table's rate and
  // starts the count of recovery samples again.
  const limiter::RateTable table{0.01f, 4, 0.1f};
  LimiterSettings settings{1, 0.75f};
  LimiterCoeffs coeffs{};
  limiter::derive(table, coeffs);
  LimiterState state{};
  limiter::resetState(state);
  float l[1], r[1];
  auto sample = [&](float x) {
    l[0] = x;
    r[0] = 0.0f;
    limiter::process(settings, coeffs, state, 1, l, r);
    return state.gain;
  };
  const float cut = 1.0f - 0.75f * 0.1f;  // a full-scale sample at unity gain exceeds 0.25 by 0.75
  EXPECT_EQ(sample(1.0f), cut);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sample(0.0f), cut) << i;
  const float stepped = cut + cut * 0.01f;
  EXPECT_EQ(sample(0.0f), stepped);
  EXPECT_EQ(sample(0.0f), stepped);
  EXPECT_EQ(sample(0.0f), stepped);
  const float again = stepped * (1.0f - (stepped - 0.25f) * 0.1f);
  EXPECT_EQ(sample(1.0f), again);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sample(0.0f), again) << i;
  EXPECT_EQ(sample(0.0f), again + again * 0.01f);
}

TEST(Limiter, DepthZeroIsTransparent) {
  Bound b(RateClass::k48000, 0.0f);
  float l[16], r[16];
  for (int i = 0; i < 16; ++i) {
    l[i] = 4.0f * std::sin(0.9f * i);
    r[i] = -3.0f * std::cos(0.4f * i);
  }
  float l0[16], r0[16];
  std::copy(l, l + 16, l0);
  std::copy(r, r + 16, r0);
  limiter::process(b.settings, b.coeffs, b.state, 16, l, r);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(l[i], l0[i]);
    EXPECT_EQ(r[i], r0[i]);
  }
  EXPECT_EQ(b.state.gain, 1.0f);
}

TEST(Limiter, ThresholdIsStrict) {
  // With the gain at 0.5, an input of 0.5 lands exactly on the threshold: no reduction, and the gain
  // recovers by one step. The next float above it is an overload (too small to lower the gain in single
  // precision, but it must not recover either).
  struct Case {
    float in;
    bool reduced;
  };
  for (Case c : {Case{0.5f, false}, Case{std::nextafter(0.5f, 1.0f), true}}) {
    Bound b;
    b.state.gain = 0.5f;
    float l[1];
    b.constant(0.0f, c.in, 1, l);
    if (c.reduced) {
      EXPECT_LE(b.state.gain, 0.5f);
    } else {
      EXPECT_EQ(b.state.gain, 0.5f + 0.5f * b.recovery());
    }
  }
}

TEST(Limiter, DepthOneApproachesQuarterFromAbove) {
  Bound b(RateClass::k48000, 1.0f);
  float l[16];
  for (int k = 0; k < 100; ++k) b.constant(1.0f, 1.0f, 16, l);
  EXPECT_GT(l[15], 0.25f);
  EXPECT_NEAR(l[15], 0.25f, 1e-3f);
  EXPECT_GE(b.state.gain, 0.25f);
}

TEST(Limiter, GainStaysWithinQuarterAndUnityForAnyDepth) {
  // Depths above 1 limit like depth 1, negative depths like depth 0: a heavy overload never drives the
  // gain to zero or below, never flips the polarity, never lifts the gain above unity, and the gain
  // recovers once the overload ends.
  for (float depth : {1.5f, 4.0f / 3.0f, 3.0f, 100.0f, -1.0f}) {
    Bound b(RateClass::k32000, depth);
    float l[16], r[16];
    for (float level : {1.0f, 8.0f, 1000.0f}) {
      for (int k = 0; k < 20; ++k) {
        b.constant(level, -level, 16, l, r);
        for (int i = 0; i < 16; ++i) {
          EXPECT_GT(l[i], 0.0f) << depth << " " << level;
          EXPECT_LT(r[i], 0.0f) << depth << " " << level;
        }
        EXPECT_GE(b.state.gain, 0.25f) << depth;
        EXPECT_LE(b.state.gain, 1.0f) << depth;
      }
    }
    if (depth > 1.0f) {
      EXPECT_EQ(b.state.gain, 0.25f) << depth;
    }
    // From 0.25 the way back is 12.04 dB.
    for (int k = 0; k < 13 * 32000 / 16; ++k) b.constant(0.0f, 0.0f, 16, l);
    EXPECT_EQ(b.state.gain, 1.0f) << depth;
  }
}

TEST(Limiter, UnboundPassesThrough) {
  LimiterSettings s{1, 0.75f};
  LimiterCoeffs k{};
  LimiterState st{};
  float l[1] = {2.0f}, r[1] = {-2.0f};
  limiter::process(s, k, st, 1, l, r);
  EXPECT_EQ(l[0], 2.0f);
  EXPECT_EQ(r[0], -2.0f);
}

}  // namespace
}  // namespace orla
