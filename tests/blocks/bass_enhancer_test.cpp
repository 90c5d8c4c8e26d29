#include "blocks/bass_enhancer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <cstring>
#include <vector>

#include "block_test_util.h"

namespace orla {
namespace {

using testutil::kClasses;

using testutil::kPi;
using testutil::resonatorMagnitude;
using testutil::ulpDistance;

constexpr double kRates[] = {32000.0, 44100.0, 48000.0};
constexpr double kCorners[8] = {40, 60, 100, 150, 200, 250, 300, 400};

// One instance bound to a class's table, its state from rest. Settings changed afterwards take effect
// through rederive(), as the host side's derivation does.
struct Bound {
  BassEnhancerSettings settings{};
  BassEnhancerCoeffs coeffs{};
  BassEnhancerState state{};
  float envelopeScale = 0.0f;
  const bass::RateTable& table;
  explicit Bound(RateClass rc = RateClass::k48000) : table(bass::classTable(rc)) {
    bass::defaults(settings);
    rederive();
    bass::resetState(state);
  }
  void rederive() { bass::derive(settings, table, coeffs); }
  void run(int32_t n, float* a, float* b, float* w) {
    bass::process(settings, coeffs, state, envelopeScale, n, a, b, w);
  }
};

TEST(BassEnhancerTables, LowpassRowsFollowTheirCorners) {
  for (int c = 0; c < 3; ++c) {
    const bass::SizeRow* rows = bass::classTable(kClasses[c]).rows;
    for (int r = 0; r < 8; ++r) {
      const double k = std::tan(kPi * kCorners[r] / kRates[c]);
      EXPECT_LE(ulpDistance(rows[r].lowpass.g, static_cast<float>(k / (1 + k))), 1) << c << " row " << r;
      EXPECT_LE(ulpDistance(rows[r].lowpass.p, static_cast<float>((1 - k) / (1 + k))), 1) << c << " row " << r;
    }
  }
}

TEST(BassEnhancerTables, EnvelopeCoefficients) {
  for (int c = 0; c < 3; ++c) {
    const bass::RateTable& t = bass::classTable(kClasses[c]);
    EXPECT_LE(ulpDistance(t.attack, static_cast<float>(std::exp(-1 / (0.2e-3 * kRates[c])))), 1);
    EXPECT_LE(ulpDistance(t.release, static_cast<float>(std::exp(-1 / (60e-3 * kRates[c])))), 1);
  }
}

struct BandShape {
  double centre, q, peak;
};

/// Centre (frequency of the largest magnitude), Q (centre over the width between the two points at the
/// peak divided by sqrt 2) and peak magnitude of one resonator section, found numerically.
BandShape measure(const ResonatorCoeffs& c, double fs) {
  auto mag = [&](double f) { return resonatorMagnitude(c.g, c.p1, c.p2, f, fs); };
  double best = 1.0;
  for (double f = 1.0; f < 2000.0; f += 0.1)
    if (mag(f) > mag(best)) best = f;
  double lo = best - 0.2, hi = best + 0.2;
  for (int k = 0; k < 100; ++k) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    (mag(m1) < mag(m2) ? lo : hi) = (mag(m1) < mag(m2) ? m1 : m2);
  }
  const double centre = (lo + hi) / 2;
  const double peak = mag(centre);
  auto edge = [&](double a, double b) {  // the half-power point between a and b
    const bool aAbove = mag(a) > peak / std::sqrt(2.0);
    for (int k = 0; k < 200; ++k) {
      const double m = (a + b) / 2;
      ((mag(m) > peak / std::sqrt(2.0)) == aAbove ? a : b) = m;
    }
    return (a + b) / 2;
  };
  const double f1 = edge(0.01, centre);
  const double f2 = edge(centre, fs / 2 - 1);
  return {centre, centre / (f2 - f1), peak};
}

TEST(BassEnhancerTables, ResonatorsMatchTheSizeTable) {
  // Tabulated shape of each section alone: one figure for all three classes, which agree to a fraction of
  // a percent. Centres are held to 0.2 %, Q and peak to the stated digits.
  const BandShape r1[8] = {{40.4, 2.10, 0.752},  {60.5, 2.10, 0.752},  {100.9, 2.10, 0.752},
                           {151.3, 2.10, 0.752}, {201.8, 2.10, 0.752}, {252.2, 2.10, 0.751},
                           {314.5, 1.75, 1.013}, {420.2, 1.77, 1.182}};
  const BandShape r2[8] = {{70.2, 1.34, 2.015},  {105.3, 1.34, 2.015}, {175.4, 1.34, 2.015},
                           {263.2, 1.34, 2.015}, {350.9, 1.34, 2.015}, {438.6, 1.34, 2.015},
                           {462.0, 1.66, 1.907}, {567.9, 1.82, 1.868}};
  for (int c = 0; c < 3; ++c) {
    const bass::SizeRow* rows = bass::classTable(kClasses[c]).rows;
    for (int r = 0; r < 8; ++r) {
      for (int k = 0; k < 2; ++k) {
        const BandShape want = k == 0 ? r1[r] : r2[r];
        const BandShape got = measure(k == 0 ? rows[r].resonator1 : rows[r].resonator2, kRates[c]);
        SCOPED_TRACE(testing::Message() << "class " << c << " row " << r << " resonator " << k + 1);
        EXPECT_NEAR(got.centre, want.centre, 0.002 * want.centre);
        EXPECT_NEAR(got.q, want.q, 0.005 + 1e-9);
        EXPECT_NEAR(got.peak, want.peak, 0.0005 + 1e-9);
      }
    }
  }
}

TEST(BassEnhancer, DerivationSelectsTheSizeRowAndTheMaximumGain) {
  const bass::RateTable& table = bass::classTable(RateClass::k44100);
  struct Case {
    int32_t size;
    int row;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{4, 4}, Case{7, 7}, Case{8, 0}, Case{-1, 0}, Case{1000, 0}}) {
    for (float level : {0.0f, 0.6f, 1.5f}) {
      BassEnhancerSettings s{1, c.size, level};
      BassEnhancerCoeffs k{};
      bass::derive(s, table, k);
      EXPECT_EQ(k.table, &table);
      EXPECT_EQ(k.row, &table.rows[c.row]) << c.size;
      EXPECT_EQ(k.maxGain, level * 6.0f + 2.0f) << level;
    }
  }
  BassEnhancerSettings d{};
  bass::defaults(d);
  EXPECT_EQ(d.enabled, 1);
  EXPECT_EQ(d.speakerSize, 0);
  EXPECT_EQ(d.level, 0.6f);
}

TEST(BassEnhancer, ResetStartsFromRest) {
  BassEnhancerState st{};
  st.gain = 3.0f;
  st.envelope = 0.25f;
  for (float* w : {&st.lowpassState[0], &st.lowpassState[1], &st.resonatorState1[0], &st.resonatorState1[1],
                   &st.resonatorState2[0], &st.resonatorState2[1]})
    *w = 0.5f;
  st.flushRing.cursor = 4;
  bass::resetState(st);
  EXPECT_EQ(st.gain, 0.0f);
  EXPECT_EQ(st.envelope, 0.0f);
  for (float w : {st.lowpassState[0], st.lowpassState[1], st.resonatorState1[0], st.resonatorState1[1],
                  st.resonatorState2[0], st.resonatorState2[1]})
    EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(st.flushRing.count, 6);
  EXPECT_EQ(st.flushRing.cursor, 0);
}

TEST(BassEnhancer, SilentInputGainRisesToMaxGain) {
  Bound b;
  float a = 0, c = 0, w[3];
  for (int k = 1; k <= 400; ++k) {
    b.run(1, &a, &c, w);
    EXPECT_EQ(w[0], 0.0f);
    if (k < 395) {
      EXPECT_NEAR(b.state.gain, 0.0142f * k, 1e-4f) << k;
      EXPECT_LT(b.state.gain, 5.6f) << k;
    } else {
      EXPECT_EQ(b.state.gain, b.coeffs.maxGain) << k;
    }
  }
}

TEST(BassEnhancer, ServoStepsFollowTheTable) {
  // A table whose servo steps every third sample, by three times the class's rate: in silence the gain
  // holds for two samples and rises by 0.06 * 0.71 on the third.
  bass::RateTable table = bass::classTable(RateClass::k48000);
  table.servoRate = 0.06f;
  table.servoStride = 3;
  BassEnhancerSettings settings{};
  bass::defaults(settings);
  BassEnhancerCoeffs coeffs{};
  bass::derive(settings, table, coeffs);
  BassEnhancerState state{};
  bass::resetState(state);
  float a = 0, c = 0, w[3];
  float expected = 0.0f;
  for (int k = 1; k <= 30; ++k) {
    bass::process(settings, coeffs, state, 0.0f, 1, &a, &c, w);
    if (k % 3 == 0) expected = expected + 0.06f * 0.71f;
    EXPECT_EQ(state.gain, expected) << k;
  }
}

// An envelope left high when the band falls silent decays by the release factor per sample; it is set to
// zero before it would reach the subnormal range (where it would settle for ever), and until then it follows
// the recurrence unchanged. Calls of 1 and 16 samples, every class rate, the stereo path's envelope scale.
TEST(BassEnhancer, SilentEnvelopeNeverTurnsSubnormal) {
  for (RateClass rc : {RateClass::k32000, RateClass::k44100, RateClass::k48000}) {
    for (const int32_t call : {1, 16}) {
      Bound b(rc);
      b.envelopeScale = 4.0f;
      b.state.envelope = 0.5f;
      float expected = 0.5f;
      std::vector<float> a(call, 0.0f), c(call, 0.0f), w(3 * call);
      bool reachedZero = false;
      for (int64_t done = 0; done < 8 * 48000; done += call) {
        b.run(call, a.data(), c.data(), w.data());
        for (int32_t i = 0; i < call; ++i) expected = 0.0f + (expected - 0.0f) * b.table.release;
        ASSERT_NE(std::fpclassify(b.state.envelope), FP_SUBNORMAL) << "after " << done + call << " samples";
        if (std::fpclassify(expected) == FP_NORMAL) {
          ASSERT_EQ(b.state.envelope, expected) << "after " << done + call << " samples";
        } else {
          ASSERT_EQ(b.state.envelope, 0.0f) << "after " << done + call << " samples";
          reachedZero = true;
          expected = 0.0f;
        }
      }
      EXPECT_TRUE(reachedZero) << "class " << int(rc);
    }
  }
}

// The follower's branch-free step equals the two-way rule bit for bit, for every attack below its release:
// random magnitudes and envelopes over a wide range of exponents, equal pairs, zeros and subnormals, with the
// coefficient pairs of rates from 1 kHz to 384 kHz.
TEST(BassEnhancer, EnvelopeStepMatchesTheTwoWayRule) {
  auto twoWay = [](float mag, float envelope, float attack, float release) {
    return mag > envelope ? mag - (mag - envelope) * attack : mag + (envelope - mag) * release;
  };
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-140, 4);
  for (const double fs : {1000.0, 8000.0, 32000.0, 44100.0, 48000.0, 96000.0, 384000.0}) {
    const float attack = static_cast<float>(std::exp(-1.0 / (0.0002 * fs)));
    const float release = static_cast<float>(std::exp(-1.0 / (0.06 * fs)));
    ASSERT_LT(attack, release);
    for (int k = 0; k < 200000; ++k) {
      const float mag = k % 97 == 0 ? 0.0f : std::ldexp(unit(gen), exponent(gen));
      const float envelope = k % 89 == 0 ? mag : k % 83 == 0 ? 0.0f : std::ldexp(unit(gen), exponent(gen));
      const float want = twoWay(mag, envelope, attack, release);
      const float got = bass::followEnvelope(mag, envelope, attack, release);
      ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << mag << " " << envelope << " at " << fs << " Hz";
    }
  }
  for (RateClass rc : {RateClass::k32000, RateClass::k44100, RateClass::k48000})
    EXPECT_LT(bass::classTable(rc).attack, bass::classTable(rc).release);
}

TEST(BassEnhancer, ConstantInputSettles) {
  // At 0 Hz the lowpass passes the sum whole and the resonators pass nothing: each channel loses the sum
  // (2.0), leaving -1.0, and the bass signal is level * 0.5 * 2.0. Level 0 silences the bass signal but
  // still takes the low band out of the channels.
  for (float level : {0.6f, 0.0f}) {
    Bound b(RateClass::k32000);
    b.settings.level = level;
    b.rederive();
    float a[16], c[16], w[48];
    for (int block = 0; block < 32000 / 16; ++block) {
      for (int i = 0; i < 16; ++i) a[i] = c[i] = 1.0f;
      b.run(16, a, c, w);
    }
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(a[i], -1.0f, 1e-4f);
      EXPECT_NEAR(c[i], -1.0f, 1e-4f);
      EXPECT_NEAR(w[i], level, 1e-4f);
    }
  }
}

TEST(BassEnhancer, FirstSampleOfAnImpulse) {
  // From rest, a unit impulse on both inputs: the sum 2 is low-passed once (2g) and twice (2g^2), the
  // resonant band is the negated sum of both resonators, -2g^2 (g1 + g2); the envelope attacks from 0 and
  // the servo has taken its first step, 0.02 * 0.71, before it scales the band.
  Bound b;
  b.settings.level = 0.5f;
  b.rederive();
  const bass::SizeRow& row = bass::classTable(RateClass::k48000).rows[0];
  const double g = row.lowpass.g;
  const double twice = 2 * g * g;
  const double band = -twice * (double(row.resonator1.g) + row.resonator2.g);
  float a = 1.0f, c = 1.0f, w[3];
  b.run(1, &a, &c, w);
  EXPECT_NEAR(a, 1 - 2 * g, 1e-7);
  EXPECT_EQ(c, a);
  EXPECT_NEAR(b.state.envelope, -band * (1 - double(bass::classTable(RateClass::k48000).attack)), 1e-6 * -band);
  EXPECT_FLOAT_EQ(b.state.gain, 0.02f * 0.71f);
  EXPECT_NEAR(w[0], 0.5 * (band * 0.0142 + 0.5 * twice), 1e-6 * twice);
}

// Runs a 60 Hz tone through a fresh instance and returns the bass signal of the final block.
std::vector<float> toneRun(float envelopeScale, Bound& b) {
  b.settings.speakerSize = 1;
  b.rederive();
  b.envelopeScale = envelopeScale;
  float a[16], c[16], w[48];
  for (int block = 0; block < 2 * 48000 / 16; ++block) {
    for (int i = 0; i < 16; ++i) a[i] = c[i] = 0.5f * static_cast<float>(std::sin(2 * kPi * 60 * (16 * block + i) / 48000));
    b.run(16, a, c, w);
  }
  return std::vector<float>(w, w + 16);
}

TEST(BassEnhancer, ServoHoldsLoudnessTarget) {
  // Settled on a steady tone the servo keeps gain^3 * e^2 at 0.71, e being the (scaled) envelope.
  for (float scale : {0.0f, 4.0f}) {
    Bound b;
    toneRun(scale, b);
    const float e = b.state.envelope * (scale > 0 ? scale : 1.0f);
    EXPECT_LT(b.state.gain, b.coeffs.maxGain);
    EXPECT_NEAR(b.state.gain * b.state.gain * b.state.gain * e * e, 0.71f, 0.02f) << scale;
  }
}

TEST(BassEnhancer, NegativeEnvelopeScaleActsAsZero) {
  Bound zero, negative, positive;
  const std::vector<float> ref = toneRun(0.0f, zero);
  EXPECT_EQ(toneRun(-4.0f, negative), ref);
  EXPECT_EQ(negative.state.gain, zero.state.gain);
  EXPECT_NE(toneRun(4.0f, positive), ref);
}

TEST(BassEnhancer, ServoGainStaysWithinItsBounds) {
  // A band far above full scale makes a servo step overshoot: unbounded, the gain went below 0 (to about
  // -1e7 at 1000 times full scale) and from there grew until it overflowed. Bounded, it stays within 0 to
  // maxGain and the bass signal stays finite, whatever the band's level; a negative level's maxGain,
  // below 0, still holds the gain as it always has.
  struct Case {
    float amplitude, level, envelopeScale;
  };
  const Case cases[] = {{1e3f, 0.6f, 0.0f},  {1e3f, 0.6f, 4.0f},   {1e6f, 1.0f, 0.0f},
                        {1e12f, 0.3f, 4.0f}, {1e30f, 0.6f, 0.0f},  {1e3f, -0.5f, 0.0f}};
  for (const Case& c : cases) {
    Bound b;
    b.settings.level = c.level;
    b.rederive();
    b.envelopeScale = c.envelopeScale;
    const float maxGain = b.coeffs.maxGain;
    float a[16], d[16], w[48];
    for (int block = 0; block < 48000 / 16; ++block) {
      for (int i = 0; i < 16; ++i) {
        const double t = (16.0 * block + i) / 48000.0;
        a[i] = d[i] = c.amplitude * static_cast<float>(std::sin(2 * kPi * 45 * t));
      }
      b.run(16, a, d, w);
      if (maxGain >= 0.0f) {
        ASSERT_GE(b.state.gain, 0.0f) << c.amplitude << " block " << block;
        ASSERT_LE(b.state.gain, maxGain) << c.amplitude << " block " << block;
      } else {
        ASSERT_EQ(b.state.gain, maxGain) << c.level << " block " << block;
      }
      for (int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(w[i])) << c.amplitude << " block " << block;
    }
  }
}

TEST(BassEnhancer, EmptyCallOnlyAdvancesRing) {
  Bound b;
  float a[2] = {7, 7}, c[2] = {7, 7}, w[6] = {7, 7, 7, 7, 7, 7};
  b.state.lowpassState[0] = 0.25f;
  const float gain = b.state.gain;
  b.run(0, a, c, w);
  for (float x : a) EXPECT_EQ(x, 7.0f);
  for (float x : c) EXPECT_EQ(x, 7.0f);
  for (float x : w) EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(b.state.lowpassState[0], 0.25f);
  EXPECT_EQ(b.state.gain, gain);
  EXPECT_EQ(b.state.flushRing.cursor, 1);
}

TEST(BassEnhancer, RingVisitsFilterWordsInOrder) {
  Bound b;
  float* words[6] = {&b.state.lowpassState[0],    &b.state.lowpassState[1],    &b.state.resonatorState1[0],
                     &b.state.resonatorState1[1], &b.state.resonatorState2[0], &b.state.resonatorState2[1]};
  for (float* w : words) *w = 1e-20f;
  b.state.envelope = 1e-20f;  // never registered
  float dummy[3];
  for (int call = 0; call < 6; ++call) {
    b.run(0, dummy, dummy, dummy);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(*words[k], k <= call ? 0.0f : 1e-20f) << call << " " << k;
  }
  EXPECT_EQ(b.state.flushRing.cursor, 0);
  EXPECT_EQ(b.state.envelope, 1e-20f);
}

TEST(BassEnhancer, UnboundPassesThroughWithSilentBass) {
  BassEnhancerSettings s{};
  BassEnhancerCoeffs k{};
  BassEnhancerState st{};
  bass::defaults(s);
  float a[2] = {0.5f, -0.5f}, c[2] = {0.25f, 1.0f}, w[6] = {7, 7, 7, 7, 7, 7};
  bass::process(s, k, st, 0.0f, 2, a, c, w);
  EXPECT_EQ(a[0], 0.5f);
  EXPECT_EQ(c[1], 1.0f);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1], 0.0f);
}


// The pair of lanes renders each of its two enhancers exactly as that enhancer's own runner does, block
// after block: every output, every changed input and every stored word, bit for bit. The cases drive what
// the pair decides lane by lane: servo strides with the two counts out of step (a step due in one lane
// only), the gain's lower bound (a burst far above full scale), its upper bound (silence), different rows,
// levels and envelope scales.
TEST(BassEnhancerPair, EachLaneRendersAsItsOwnRunner) {
  struct Lane {
    int32_t size;
    float level;
    float envelopeScale;
    int32_t stride;
    int32_t count;  // the servo count the lane starts from
  };
  struct Case {
    const char* name;
    Lane lanes[2];
    float noise;  // peak of the noise in every sample
    float burst;  // added to the samples of the second block
    bool silentEnd;  // the second half silent
  };
  const Case cases[] = {
      {"class tables", {{3, 0.3f, 0.0f, 1, 0}, {3, 0.3f, 0.0f, 1, 0}}, 0.4f, 0.0f, false},
      {"other rows, levels and scales", {{0, 0.6f, 0.5f, 1, 0}, {7, 1.2f, 2.0f, 1, 0}}, 0.4f, 0.0f, false},
      {"strides out of step", {{3, 0.3f, 0.0f, 3, 1}, {5, 0.6f, 0.0f, 5, 3}}, 0.4f, 0.0f, false},
      {"one lane every sample, one every fourth", {{3, 0.3f, 0.0f, 1, 0}, {3, 0.3f, 0.0f, 4, 2}}, 0.4f, 0.0f,
       false},
      {"a burst far above full scale", {{3, 0.3f, 0.0f, 1, 0}, {1, 0.6f, 0.0f, 2, 1}}, 0.4f, 3e5f, false},
      {"silence after noise, gains at their bound", {{2, 0.3f, 0.0f, 1, 0}, {4, 0.1f, 0.0f, 3, 0}}, 0.4f,
       0.0f, true},
  };
  const bass::RateTable& classTable = bass::classTable(RateClass::k48000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bass::RateTable tables[2] = {classTable, classTable};
    BassEnhancerSettings settings[2];
    BassEnhancerCoeffs coeffs[2];
    BassEnhancerState single[2], paired[2];
    for (int k = 0; k < 2; ++k) {
      tables[k].servoStride = c.lanes[k].stride;
      bass::defaults(settings[k]);
      settings[k].speakerSize = c.lanes[k].size;
      settings[k].level = c.lanes[k].level;
      bass::derive(settings[k], tables[k], coeffs[k]);
      bass::resetState(single[k]);
      bass::resetState(paired[k]);
      single[k].servoCount = paired[k].servoCount = c.lanes[k].count;
    }
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-c.noise, c.noise);
    constexpr int kBlocks = 400;
    for (int b = 0; b < kBlocks; ++b) {
      // A block as the network runs one: the runners loaded from the state, 16 steps, the words stored.
      bass::Runner alone[2] = {bass::Runner(settings[0], coeffs[0], single[0], c.lanes[0].envelopeScale),
                               bass::Runner(settings[1], coeffs[1], single[1], c.lanes[1].envelopeScale)};
      bass::Runner ra(settings[0], coeffs[0], paired[0], c.lanes[0].envelopeScale);
      bass::Runner rb(settings[1], coeffs[1], paired[1], c.lanes[1].envelopeScale);
      bass::PairRunner pair(ra, rb);
      for (int i = 0; i < 16; ++i) {
        float in[2][2];
        for (auto& lane : in) {
          for (float& x : lane) x = c.silentEnd && b >= kBlocks / 2 ? 0.0f : noise(gen);
          if (b == 1) lane[0] += c.burst;
        }
        Lanes4 x{in[0][0], in[1][0], 0.0f, 0.0f};
        Lanes4 y{in[0][1], in[1][1], 0.0f, 0.0f};
        const Lanes4 w = pair.step(x, y);
        for (int k = 0; k < 2; ++k) {
          float a = in[k][0], bb = in[k][1];
          const float wk = alone[k].step(a, bb);
          ASSERT_EQ(ulpDistance(a, x[k]), 0) << "block " << b << " sample " << i << " lane " << k;
          ASSERT_EQ(ulpDistance(bb, y[k]), 0) << "block " << b << " sample " << i << " lane " << k;
          ASSERT_EQ(ulpDistance(wk, w[k]), 0) << "block " << b << " sample " << i << " lane " << k;
        }
      }
      for (int k = 0; k < 2; ++k) alone[k].finish(single[k]);
      pair.split(ra, rb);
      ra.finish(paired[0]);
      rb.finish(paired[1]);
    }
    for (int k = 0; k < 2; ++k) {
      std::vector<float> a, b;
      forEachWord(single[k], [&a](float w) { a.push_back(w); });
      forEachWord(paired[k], [&b](float w) { b.push_back(w); });
      for (size_t j = 0; j < a.size(); ++j) EXPECT_EQ(ulpDistance(a[j], b[j]), 0) << "lane " << k << " word " << j;
      EXPECT_EQ(ulpDistance(single[k].gain, paired[k].gain), 0) << "lane " << k;
      EXPECT_EQ(single[k].servoCount, paired[k].servoCount) << "lane " << k;
      EXPECT_EQ(single[k].flushRing.cursor, paired[k].flushRing.cursor) << "lane " << k;
    }
  }
}

}  // namespace
}  // namespace orla
