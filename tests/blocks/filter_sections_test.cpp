#include "blocks/filter_sections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "blocks/block_reference.h"

namespace orla {
namespace {

// Dyadic coefficients, states and inputs keep every intermediate exact, so the expected figures (worked
// out by hand from the recurrences) must match bit for bit. Each case starts from a non-zero state so that
// an update reading a word already overwritten for this sample gives a different result.

TEST(FilterSections, BiquadRecurrence) {
  const BiquadCoeffs c{0.5f, 0.25f, -0.5f, -0.125f, 0.25f};
  float s[2] = {1.0f, -2.0f};
  const float in[3] = {1.0f, 2.0f, -1.0f};
  float out[3];
  biquadSection(c, s, in, out, 3);
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[1], -9.0f / 8);
  EXPECT_EQ(out[2], -55.0f / 32);
  EXPECT_EQ(s[0], 91.0f / 128);
  EXPECT_EQ(s[1], -9.0f / 256);
}

TEST(FilterSections, ResonatorRecurrence) {
  const ResonatorCoeffs c{0.5f, 1.5f, -0.75f};
  float s[2] = {0.5f, 0.25f};
  const float in[3] = {1.0f, -1.0f, 2.0f};
  float out[3];
  resonatorSection(c, s, in, out, 3);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 1.25f);
  EXPECT_EQ(out[2], 13.0f / 8);
  EXPECT_EQ(s[0], 2.0f);
  EXPECT_EQ(s[1], -71.0f / 32);
}

TEST(FilterSections, FirstOrderRecurrence) {
  const FirstOrderCoeffs c{0.5f, 0.5f, -0.25f};
  float s = 1.0f;
  float buf[3] = {2.0f, 1.0f, -1.0f};
  firstOrderSection(c, &s, buf, 3);
  EXPECT_EQ(buf[0], 2.0f);
  EXPECT_EQ(buf[1], 1.0f);
  EXPECT_EQ(buf[2], -0.25f);
  EXPECT_EQ(s, 0.125f);
}

TEST(FilterSections, LowpassRecurrence) {
  const LowpassCoeffs c{0.25f, 0.5f};
  float s = 0.5f;
  float buf[3] = {1.0f, 1.0f, 2.0f};
  lowpassSection(c, &s, buf, 3);
  EXPECT_EQ(buf[0], 0.75f);
  EXPECT_EQ(buf[1], 7.0f / 8);
  EXPECT_EQ(buf[2], 19.0f / 16);
  EXPECT_EQ(s, 35.0f / 32);
}

TEST(FilterSections, AllpassRecurrence) {
  const AllpassCoeffs c{-0.5f, 0.5f};
  float s = 0.25f;
  float buf[3] = {1.0f, 0.0f, -2.0f};
  allpassSection(c, &s, buf, 3);
  EXPECT_EQ(buf[0], -0.25f);
  EXPECT_EQ(buf[1], 7.0f / 8);
  EXPECT_EQ(buf[2], 23.0f / 16);
  EXPECT_EQ(s, -41.0f / 32);
}

TEST(FilterSections, BiquadInPlaceEqualsSeparateBuffers) {
  const BiquadCoeffs c{0.816103458f, 1.62366855f, -1.63220692f, -0.640745401f, 0.816103458f};
  float in[16];
  for (int i = 0; i < 16; ++i) in[i] = std::sin(0.7f * i) + 0.25f * (i % 3);
  float sa[2] = {0.1f, -0.05f};
  float sb[2] = {0.1f, -0.05f};
  float out[16];
  float inPlace[16];
  for (int i = 0; i < 16; ++i) inPlace[i] = in[i];
  biquadSection(c, sa, in, out, 16);
  biquadSection(c, sb, inPlace, inPlace, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(inPlace[i], out[i]) << i;
  EXPECT_EQ(sa[0], sb[0]);
  EXPECT_EQ(sa[1], sb[1]);
}

TEST(FilterSections, NonPositiveCountChangesNothing) {
  for (int32_t n : {0, -1, -16}) {
    float s2[2] = {0.3f, -0.7f};
    float s1 = 0.3f;
    const float in[2] = {1.0f, 1.0f};
    float buf[2] = {5.0f, 5.0f};
    biquadSection(BiquadCoeffs{1, 1, 1, 1, 1}, s2, in, buf, n);
    resonatorSection(ResonatorCoeffs{1, 1, 1}, s2, in, buf, n);
    firstOrderSection(FirstOrderCoeffs{1, 1, 1}, &s1, buf, n);
    lowpassSection(LowpassCoeffs{1, 1}, &s1, buf, n);
    allpassSection(AllpassCoeffs{1, 1}, &s1, buf, n);
    EXPECT_EQ(s2[0], 0.3f);
    EXPECT_EQ(s2[1], -0.7f);
    EXPECT_EQ(s1, 0.3f);
    EXPECT_EQ(buf[0], 5.0f);
    EXPECT_EQ(buf[1], 5.0f);
  }
}

TEST(FilterSections, LowpassUnityAtDcAndAllpassKeepsAmplitude) {
  // A lowpass with g = (1 - p) / 2 converges to 1.0 on a constant 1.0.
  const LowpassCoeffs lp{0.0129215643f, 0.974156857f};
  float s = 0.0f;
  float buf[16];
  for (int block = 0; block < 200; ++block) {
    for (float& x : buf) x = 1.0f;
    lowpassSection(lp, &s, buf, 16);
  }
  EXPECT_NEAR(buf[15], 1.0f, 1e-5f);

  // c1 = -c0 makes a true all-pass: a sine leaves with its power (compared as RMS, since the sampled
  // peaks of a phase-shifted sine need not reach the same height).
  const AllpassCoeffs ap{-0.6f, 0.6f};
  for (double f : {100.0, 3000.0, 15000.0}) {
    float sa = 0.0f;
    double inPower = 0.0;
    double outPower = 0.0;
    for (int k = 0; k < 48000 / 16; ++k) {
      float x[16];
      for (int i = 0; i < 16; ++i) x[i] = static_cast<float>(std::sin(2 * M_PI * f * (16 * k + i) / 48000.0));
      for (int i = 0; i < 16; ++i) buf[i] = x[i];
      allpassSection(ap, &sa, buf, 16);
      if (k < 100) continue;
      for (int i = 0; i < 16; ++i) {
        inPower += double(x[i]) * x[i];
        outPower += double(buf[i]) * buf[i];
      }
    }
    EXPECT_NEAR(std::sqrt(outPower / inPower), 1.0, 1e-3) << f;
  }
}

TEST(FlushRing, StrictBoundsAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float word;
    bool flushed;
  };
  const Case cases[] = {
      {1e-15f, false},
      {-1e-15f, false},
      {std::nextafter(1e-15f, 0.0f), true},
      {std::nextafter(-1e-15f, 0.0f), true},
      {std::numeric_limits<float>::denorm_min(), true},
      {-1e-30f, true},
      {std::nextafter(1e-15f, 1.0f), false},
      {0.5f, false},
      {-3.0f, false},
  };
  for (const Case& c : cases) {
    float w = c.word;
    FlushRing<1> ring;
    reset(ring);
    registerWord(ring, &w);
    flushStep(ring);
    if (c.flushed) {
      EXPECT_EQ(w, 0.0f) << c.word;
    } else {
      EXPECT_EQ(w, c.word) << c.word;
    }
    EXPECT_EQ(ring.cursor, 0);
  }
  float w = nan;
  FlushRing<1> ring;
  reset(ring);
  registerWord(ring, &w);
  flushStep(ring);
  EXPECT_TRUE(std::isnan(w));
}

TEST(FlushRing, EachWordTestedOncePerCountCalls) {
  float words[6] = {1, 1, 1, 1, 1, 1};
  FlushRing<6> ring;
  reset(ring);
  for (float& w : words) registerWord(ring, &w);
  EXPECT_EQ(ring.count, 6);
  for (int call = 1; call <= 18; ++call) {
    words[2] = 1e-20f;  // the third word registered decays before every call
    flushStep(ring);
    EXPECT_EQ(words[2] == 0.0f, call % 6 == 3) << "call " << call;
    EXPECT_EQ(ring.cursor, call % 6);
  }
  for (int k : {0, 1, 3, 4, 5}) EXPECT_EQ(words[k], 1.0f);
}

}  // namespace
}  // namespace orla
