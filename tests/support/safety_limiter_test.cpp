// The safety limiter: never above its ceiling, transparent below it, recovering at its rate, linked over
// the channels, and not disturbed by non-finite samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "orla/safety_limiter.h"

namespace {

using orla::SafetyLimiterCoefficients;
using orla::SafetyLimiterSettings;
using orla::SafetyLimiterState;

SafetyLimiterCoefficients design(double rate, SafetyLimiterSettings settings = {}) {
  SafetyLimiterCoefficients c;
  EXPECT_TRUE(orla::designSafetyLimiter(settings, rate, c));
  return c;
}

// Noise plus a tone per channel at a peak amplitude near `level` (linear), frames x channels interleaved.
std::vector<float> material(size_t frames, uint32_t channels, double level, double rate, uint32_t seed) {
  std::vector<float> s(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double white = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
      const double tone = std::sin(2.0 * 3.14159265358979 * (110.0 + 97.0 * c) * double(i) / rate + c);
      s[i * channels + c] = float(level * (0.7 * tone + 0.3 * white));
    }
  }
  return s;
}

double dbfs(double v) { return 20.0 * std::log10(v); }

TEST(SafetyLimiter, DefaultCeilingIsTheLargestFloatAtOrBelowMinusPointOneDbfs) {
  const SafetyLimiterCoefficients c = design(48000);
  const double exact = std::pow(10.0, -0.1 / 20.0);
  EXPECT_LE(double(c.ceiling), exact);
  EXPECT_GT(double(std::nextafter(c.ceiling, 2.0f)), exact);
}

TEST(SafetyLimiter, RefusesSettingsOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    double ceiling, release, rate;
  } bad[] = {{nan, 50, 48000},   {0.5, 50, 48000}, {-61, 50, 48000}, {-0.1, 0, 48000},
             {-0.1, inf, 48000}, {-0.1, 50, 0},    {-0.1, 50, nan},  {-0.1, 50, inf}};
  for (const auto& b : bad) {
    SafetyLimiterCoefficients c;
    c.ceiling = 0.25f;
    EXPECT_FALSE(orla::designSafetyLimiter({b.ceiling, b.release}, b.rate, c))
        << b.ceiling << " " << b.release << " " << b.rate;
    EXPECT_EQ(c.ceiling, 0.25f);
  }
}

// A +12 dB burst in the middle of quiet material, on any channel count and rate: no output sample above
// the ceiling, and the loudest one exactly at it (the gain drops no further than it must).
TEST(SafetyLimiter, NeverAboveTheCeilingOnATwelveDecibelBurst) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (uint32_t channels : {1u, 2u, 6u, 8u}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
      const SafetyLimiterCoefficients c = design(rate);
      const size_t quiet = size_t(rate / 10), burst = size_t(rate / 4);
      std::vector<float> signal = material(quiet, channels, 0.1, rate, 1);
      const std::vector<float> loud = material(burst, channels, std::pow(10.0, 12.0 / 20.0), rate, 2);
      signal.insert(signal.end(), loud.begin(), loud.end());
      const std::vector<float> tail = material(quiet, channels, 0.1, rate, 3);
      signal.insert(signal.end(), tail.begin(), tail.end());
      SafetyLimiterState state;
      // Host-sized runs of awkward lengths: the gain carries over from run to run.
      for (size_t done = 0, run = 1; done < signal.size() / channels; done += run, run = run * 7 % 1000 + 1) {
        const size_t n = std::min(run, signal.size() / channels - done);
        orla::runSafetyLimiter(c, state, signal.data() + done * channels, n, channels);
      }
      float loudest = 0.0f;
      for (float v : signal) loudest = std::max(loudest, std::fabs(v));
      EXPECT_EQ(loudest, c.ceiling);
      EXPECT_LE(dbfs(loudest), -0.1);
    }
  }
}

TEST(SafetyLimiter, ExtremeSamplesStayBelowTheCeilingAndTheGainRecovers) {
  const SafetyLimiterCoefficients c = design(48000);
  SafetyLimiterState state;
  float frames[] = {FLT_MAX, -FLT_MAX / 3, 1e-3f, -FLT_MAX, FLT_MIN, 0.0f};
  orla::runSafetyLimiter(c, state, frames, 3, 2);
  for (float v : frames) EXPECT_LE(std::fabs(v), c.ceiling);
  EXPECT_GT(state.gain, 0.0);
  const double after = state.gain;
  float quiet[2] = {0.0f, 0.0f};
  orla::runSafetyLimiter(c, state, quiet, 1, 2);
  EXPECT_GT(state.gain, after);
}

TEST(SafetyLimiter, BitIdenticalBelowTheCeiling) {
  const SafetyLimiterCoefficients c = design(48000);
  std::vector<float> in = material(48000, 6, 0.5, 48000, 5);
  // The edges: exactly the ceiling, signed zeros, subnormals, the smallest normal.
  const float edges[] = {c.ceiling, -c.ceiling, -0.0f, 0.0f, FLT_TRUE_MIN, -FLT_MIN, 1e-40f, 0.98f};
  std::copy(std::begin(edges), std::end(edges), in.begin() + 1000);
  for (int pass = 0; pass < 2; ++pass) {
    SafetyLimiterState state;
    if (pass == 1) {  // after a burst, once reset
      float burst[6] = {4.0f, 0, 0, 0, 0, 0};
      orla::runSafetyLimiter(c, state, burst, 1, 6);
      ASSERT_LT(state.gain, 1.0);
      orla::resetSafetyLimiter(state);
    }
    std::vector<float> out = in;
    orla::runSafetyLimiter(c, state, out.data(), 48000, 6);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0);
    EXPECT_EQ(state.gain, 1.0);
  }
}

// After a cut of 12 dB the gain climbs 1 dB per 20 ms, smoothly, and stops at exactly 1.0; from there the
// output is the input again.
TEST(SafetyLimiter, RecoversAtOneDecibelPerTwentyMilliseconds) {
  for (double rate : {44100.0, 48000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    const SafetyLimiterCoefficients c = design(rate);
    SafetyLimiterState state;
    float burst[2] = {float(c.ceiling * std::pow(10.0, 12.0 / 20.0)), 0.0f};
    orla::runSafetyLimiter(c, state, burst, 1, 2);
    EXPECT_NEAR(dbfs(state.gain), -12.0, 1e-6);
    const size_t twentyMs = size_t(std::lround(rate * 0.02));
    std::vector<float> silence(twentyMs * 2, 0.0f);
    for (int step = 1; step <= 11; ++step) {
      const double before = state.gain;
      orla::runSafetyLimiter(c, state, silence.data(), twentyMs, 2);
      EXPECT_NEAR(dbfs(state.gain) - dbfs(before), 1.0, 1e-3) << "step " << step;
    }
    // Smooth: no frame moves the gain by more than the per-frame factor, and it ends at exactly 1.0.
    double previous = state.gain;
    for (size_t i = 0; i < twentyMs * 2 && state.gain < 1.0; ++i) {
      float frame[2] = {0.0f, 0.0f};
      orla::runSafetyLimiter(c, state, frame, 1, 2);
      EXPECT_LE(state.gain, previous * c.recovery * (1 + 1e-15));
      EXPECT_GE(state.gain, previous);
      previous = state.gain;
    }
    EXPECT_EQ(state.gain, 1.0);
    std::vector<float> quiet = material(1000, 2, 0.5, rate, 9), out = quiet;
    orla::runSafetyLimiter(c, state, out.data(), 1000, 2);
    EXPECT_EQ(std::memcmp(out.data(), quiet.data(), quiet.size() * sizeof(float)), 0);
  }
}

// One gain for every channel: a burst on one channel lowers all of them alike.
TEST(SafetyLimiter, OneGainLinkedOverAllChannels) {
  const SafetyLimiterCoefficients c = design(48000);
  SafetyLimiterState state;
  std::vector<float> in = material(480, 6, 0.3, 48000, 11);
  for (size_t f = 100; f < 200; ++f) in[f * 6 + 2] = (f % 2 ? 2.0f : -2.0f);
  std::vector<float> out = in;
  orla::runSafetyLimiter(c, state, out.data(), 480, 6);
  for (size_t f = 100; f < 200; ++f) {
    const double g = double(out[f * 6 + 2]) / in[f * 6 + 2];
    EXPECT_NEAR(g, double(c.ceiling) / 2.0, 1e-6);
    for (uint32_t ch = 0; ch < 6; ++ch) {
      if (in[f * 6 + ch] != 0.0f) {
        EXPECT_NEAR(double(out[f * 6 + ch]) / in[f * 6 + ch], g, 1e-6) << f << " " << ch;
      }
    }
  }
}

// NaN and infinities pass unchanged and leave the gain alone: neither a cut nor a held recovery.
TEST(SafetyLimiter, NonFiniteSamplesDoNotPoisonTheGain) {
  const SafetyLimiterCoefficients c = design(48000);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

  SafetyLimiterState state;
  float atUnity[4] = {nan, 0.5f, inf, -0.25f};
  orla::runSafetyLimiter(c, state, atUnity, 1, 4);
  EXPECT_TRUE(std::isnan(atUnity[0]));
  EXPECT_EQ(atUnity[1], 0.5f);
  EXPECT_EQ(atUnity[2], inf);
  EXPECT_EQ(atUnity[3], -0.25f);
  EXPECT_EQ(state.gain, 1.0);

  float burst[4] = {4.0f, 0, 0, 0};
  orla::runSafetyLimiter(c, state, burst, 1, 4);
  const double cut = state.gain;
  ASSERT_LT(cut, 0.25);
  float bad[8] = {inf, -inf, nan, 0.1f, nan, nan, nan, nan};
  orla::runSafetyLimiter(c, state, bad, 2, 4);
  EXPECT_EQ(bad[0], inf);
  EXPECT_EQ(bad[1], -inf);
  EXPECT_TRUE(std::isnan(bad[2]) && std::isnan(bad[7]));
  EXPECT_EQ(bad[3], float(double(0.1f) * (cut * c.recovery)));
  EXPECT_DOUBLE_EQ(state.gain, cut * c.recovery * c.recovery);
}

}  // namespace
