// The shaping stages against their designs, and the two shapers' measured responses.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "blocks/block_test_util.h"
#include "virtualizer/plane_layout.h"
#include "virtualizer/shaper_stages.h"
#include "virtualizer/shaping.h"

namespace orla {
namespace {

using testutil::kClasses;
using testutil::kNominalRate;

using testutil::kPi;

using Complex = std::complex<double>;

Complex zInverse(double f, double fs) { return std::polar(1.0, -2.0 * kPi * f / fs); }

double magnitude(const FirstOrderCoeffs& c, double f, double fs) {
  const Complex z1 = zInverse(f, fs);
  return std::abs((double(c.c0) + double(c.c2) * z1) / (1.0 - double(c.c1) * z1));
}

// The frequency between lo and hi where the magnitude crosses reference / sqrt(2) (monotonic there).
double corner(const FirstOrderCoeffs& c, double fs, double reference, double lo, double hi) {
  const double target = reference / std::sqrt(2.0);
  const bool risingAtLo = magnitude(c, lo, fs) < target;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    if ((magnitude(c, mid, fs) < target) == risingAtLo) lo = mid; else hi = mid;
  }
  return 0.5 * (lo + hi);
}

double dB(double x) { return 20.0 * std::log10(x); }

TEST(ShapingTables, FirstOrderStagesMatchTheirDesigns) {
  struct Stage {
    bool highpass;
    double cornerHz[kRateClassCount];
    double toleranceHz;
  };
  // Corners relative to each stage's own pass-band gain. F3's is 12.98 kHz to within 15 Hz (12993 Hz at
  // 32 kHz); the others hold to their last stated digit.
  const Stage stages[6] = {
      {true, {47.9, 47.9, 47.9}, 0.1},
      {false, {198.9, 198.9, 198.9}, 0.1},
      {true, {6290.0, 6680.0, 6757.0}, 1.0},
      {true, {12980.0, 12980.0, 12980.0}, 15.0},
      {false, {8659.0, 8848.0, 8885.0}, 1.0},
      {false, {952.3, 952.3, 952.3}, 0.1},
  };
  for (int rc = 0; rc < kRateClassCount; ++rc) {
    const double fs = kNominalRate[rc];
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(testing::Message() << "class " << rc << " F" << k);
      const FirstOrderCoeffs& c = shaping::classTable(kClasses[rc]).stage[k];
      const Stage& s = stages[k];
      if (s.highpass) {
        EXPECT_EQ(c.c2, -c.c0);
        EXPECT_NEAR(c.c0, (1.0 + c.c1) / 2.0, 2e-6);
        const double passBand = magnitude(c, fs / 2.0, fs);
        EXPECT_NEAR(passBand, 1.0, 1e-5);
        EXPECT_NEAR(corner(c, fs, passBand, 1.0, fs / 2.0 - 1.0), s.cornerHz[rc], s.toleranceHz);
      } else {
        EXPECT_EQ(c.c2, c.c0);
        EXPECT_NEAR(c.c0, (1.0 - c.c1) / 2.0, 2e-6);
        const double passBand = magnitude(c, 0.0, fs);
        EXPECT_NEAR(passBand, 1.0, 2e-4);
        EXPECT_NEAR(corner(c, fs, passBand, 1.0, fs / 2.0 - 1.0), s.cornerHz[rc], s.toleranceHz);
      }
    }
  }
}

// The shapers bound to one class's sets, with their three instances' words at rest.
struct ShaperRig {
  explicit ShaperRig(RateClass rc, bool headphones) : headphones(headphones) {
    shaping::derive(shaping::classTable(rc), coeffs);
  }
  void difference(float* x, float* t, int32_t n) { differenceShaper(coeffs, headphones, front, x, t, n); }
  ShapingCoeffs coeffs{};
  bool headphones;
  float front[3] = {};
  float surroundDiff[3] = {};
  float surroundSum[3] = {};
};

enum class Shaper { kDifference, kSurround };

// Runs a unit sine through the real shaper in blocks of 16 and measures its steady-state amplitude over
// one second (a whole number of periods for integer frequencies).
double measuredGainDb(Shaper which, RateClass rc, bool headphones, double f) {
  const int fs = static_cast<int>(kNominalRate[index(rc)]);
  ShaperRig rig(rc, headphones);
  const int settle = fs / 4;
  const int total = settle + fs;
  double sumSin = 0.0, sumCos = 0.0;
  float x[kBlockFrames], t[kBlockFrames];
  for (int start = 0; start < total; start += kBlockFrames) {
    const int n = std::min(kBlockFrames, total - start);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(2.0 * kPi * f * (start + i) / fs));
    if (which == Shaper::kDifference) {
      rig.difference(x, t, n);
    } else {
      surroundShaper(rig.coeffs, rig.surroundDiff, x, t, n);
    }
    for (int i = 0; i < n; ++i) {
      const int j = start + i;
      if (j < settle) continue;
      const double phase = 2.0 * kPi * f * j / fs;
      sumSin += x[i] * std::sin(phase);
      sumCos += x[i] * std::cos(phase);
    }
  }
  return dB(2.0 / fs * std::hypot(sumSin, sumCos));
}

TEST(Shapers, SteadyStateGainsMatchTheResponseTable) {
  const double freqs[10] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000};
  struct Row {
    Shaper shaper;
    bool headphones;
    RateClass rc;
    double gainDb[10];
  };
  const Row rows[] = {
      {Shaper::kDifference, false, RateClass::k32000, {-2.7, 2.5, 3.8, 2.6, -1.9, -4.6, -4.5, -0.3, 2.7, 3.5}},
      {Shaper::kDifference, false, RateClass::k44100, {-2.7, 2.5, 3.8, 2.6, -1.9, -4.6, -4.5, -0.5, 2.3, 3.2}},
      {Shaper::kDifference, false, RateClass::k48000, {-2.7, 2.5, 3.8, 2.6, -1.9, -4.6, -4.5, -0.5, 2.2, 3.1}},
      {Shaper::kDifference, true, RateClass::k32000,
       {-2.6, 2.6, 3.9, 2.4, -3.4, -10.0, -11.6, -3.5, 0.3, 1.3}},
      {Shaper::kDifference, true, RateClass::k44100,
       {-2.6, 2.6, 3.9, 2.4, -3.4, -9.9, -11.7, -3.8, -0.1, 0.9}},
      {Shaper::kDifference, true, RateClass::k48000,
       {-2.6, 2.6, 3.9, 2.4, -3.4, -9.9, -11.7, -3.8, -0.2, 0.8}},
      {Shaper::kSurround, false, RateClass::k32000,
       {-9.4, -9.4, -9.4, -9.6, -10.5, -13.1, -18.7, -23.3, -15.7, -22.7}},
      {Shaper::kSurround, false, RateClass::k44100,
       {-9.4, -9.4, -9.4, -9.6, -10.6, -13.4, -19.6, -17.6, -12.6, -13.7}},
      {Shaper::kSurround, false, RateClass::k48000,
       {-9.4, -9.4, -9.4, -9.6, -10.6, -13.4, -19.6, -16.9, -12.3, -13.1}},
  };
  for (const Row& row : rows) {
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(testing::Message() << (row.shaper == Shaper::kDifference ? "difference" : "surround")
                                      << (row.headphones ? " headphones" : " speakers") << " class " << index(row.rc) << " at "
                                      << freqs[k] << " Hz");
      EXPECT_NEAR(measuredGainDb(row.shaper, row.rc, row.headphones, freqs[k]), row.gainDb[k], 0.1);
    }
  }
}

TEST(Shapers, ConstantInputSettlesToTheZeroFrequencyGain) {
  // The difference shaper blocks 0 Hz; the surround shaper keeps 0.34 of it through its low band.
  ShaperRig rig(RateClass::k44100, false);
  float d[kBlockFrames], s[kBlockFrames], t[kBlockFrames];
  for (int block = 0; block < 2000; ++block) {
    for (int i = 0; i < kBlockFrames; ++i) d[i] = s[i] = 0.5f;
    rig.difference(d, t, kBlockFrames);
    surroundShaper(rig.coeffs, rig.surroundSum, s, t, kBlockFrames);
  }
  EXPECT_NEAR(d[kBlockFrames - 1], 0.0f, 1e-5f);
  EXPECT_NEAR(s[kBlockFrames - 1], 0.34f * 0.5f, 1e-5f);
}

TEST(Shapers, EachStateWordBelongsToItsStage) {
  // Word k of a shaper is the memory of the stage that uses F(k) (F(3 + k) for the surround shaper). The
  // outputs cannot show a swap of two words, but the engine ring flushes them in a fixed order, so the
  // words are checked against each stage run on its own.
  ShaperRig rig(RateClass::k32000, true);
  const FirstOrderCoeffs* f = rig.coeffs.sets->stage;
  float front[3] = {}, surround[3] = {};
  float d[kBlockFrames], s[kBlockFrames], t[kBlockFrames], a[kBlockFrames], b[kBlockFrames];
  for (int block = 0; block < 5; ++block) {
    for (int i = 0; i < kBlockFrames; ++i) {
      d[i] = s[i] = static_cast<float>(std::sin(0.9 * (block * kBlockFrames + i)) + 0.25);
    }
    // Difference shaper stages: F0 on the input, then F1 and F2 each on F0's output.
    for (int i = 0; i < kBlockFrames; ++i) a[i] = d[i];
    firstOrderSection(f[0], &front[0], a, kBlockFrames);
    for (int i = 0; i < kBlockFrames; ++i) b[i] = a[i];
    firstOrderSection(f[1], &front[1], a, kBlockFrames);
    firstOrderSection(f[2], &front[2], b, kBlockFrames);
    rig.difference(d, t, kBlockFrames);
    // Surround shaper stages: F3 then F4 on the input, F5 on the input.
    for (int i = 0; i < kBlockFrames; ++i) a[i] = b[i] = s[i];
    firstOrderSection(f[3], &surround[0], a, kBlockFrames);
    firstOrderSection(f[4], &surround[1], a, kBlockFrames);
    firstOrderSection(f[5], &surround[2], b, kBlockFrames);
    surroundShaper(rig.coeffs, rig.surroundDiff, s, t, kBlockFrames);
  }
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rig.front[k], front[k]);
    EXPECT_EQ(rig.surroundDiff[k], surround[k]);
  }
}

TEST(Shapers, SurroundInstancesKeepSeparateState) {
  // Interleaved calls on the two instances with one signal give identical outputs, and neither touches
  // the difference shaper's words.
  ShaperRig rig(RateClass::k48000, false);
  float a[kBlockFrames], b[kBlockFrames], t[kBlockFrames];
  for (int block = 0; block < 50; ++block) {
    for (int i = 0; i < kBlockFrames; ++i) {
      a[i] = b[i] = static_cast<float>(std::sin(0.37 * (block * kBlockFrames + i)));
    }
    surroundShaper(rig.coeffs, rig.surroundDiff, a, t, kBlockFrames);
    surroundShaper(rig.coeffs, rig.surroundSum, b, t, kBlockFrames);
    for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(a[i], b[i]) << "block " << block << " sample " << i;
  }
  for (float w : rig.front) EXPECT_EQ(w, 0.0f);
  EXPECT_NE(rig.surroundDiff[0], 0.0f);
}

}  // namespace
}  // namespace orla
