// The crossover pairs against their Butterworth designs, at the classes' rates and as designed for any
// other, and the choice of the pair in force.
#include "virtualizer/crossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "blocks/block_test_util.h"

namespace orla {
namespace {

using testutil::kClasses;
using testutil::kNominalRate;

using testutil::kPi;

using Complex = std::complex<double>;

double magnitude(const BiquadCoeffs& c, double f, double fs) {
  const Complex z1 = std::polar(1.0, -2.0 * kPi * f / fs);
  return std::abs((double(c.c0) + double(c.c2) * z1 + double(c.c4) * z1 * z1) /
                  (1.0 - double(c.c1) * z1 - double(c.c3) * z1 * z1));
}

// The frequency between lo and hi where the magnitude crosses reference / sqrt(2) (monotonic there).
double corner(const BiquadCoeffs& c, double fs, double reference, double lo, double hi) {
  const double target = reference / std::sqrt(2.0);
  const bool risingAtLo = magnitude(c, lo, fs) < target;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    if ((magnitude(c, mid, fs) < target) == risingAtLo)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

double dB(double x) { return 20.0 * std::log10(x); }

TEST(CrossoverTables, PairsAreButterworthAtTheirCorners) {
  const double corners[4] = {80.0, 120.0, 160.0, 200.0};
  for (int rc = 0; rc < kRateClassCount; ++rc) {
    const double fs = kNominalRate[rc];
    const CrossoverSets& sets = crossover::classTable(kClasses[rc]);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "class " << rc << " pair " << corners[k]);
      const BiquadCoeffs& lp = sets.lowpass[k];
      const BiquadCoeffs& hp = sets.highpass[k];
      const double fc = corners[k];
      // Feed-forward structure: (1 + z^-1)^2 for the low-pass, (1 - z^-1)^2 for the high-pass.
      EXPECT_EQ(lp.c4, lp.c0);
      EXPECT_NEAR(lp.c2, 2.0 * lp.c0, 2e-6 * lp.c0);
      EXPECT_EQ(hp.c4, hp.c0);
      EXPECT_NEAR(hp.c2, -2.0 * hp.c0, 2e-6);
      EXPECT_NEAR(magnitude(lp, 0.0, fs), 1.0, 1e-3);
      EXPECT_NEAR(magnitude(hp, fs / 2.0, fs), 1.0, 1e-6);
      EXPECT_NEAR(corner(lp, fs, 1.0, 1.0, 10.0 * fc), fc, 0.3);
      EXPECT_NEAR(corner(hp, fs, 1.0, 1.0, 10.0 * fc), fc, 0.3);
      // Second-order Butterworth: 1 / (1 + 2^4) in power an octave beyond the corner.
      EXPECT_NEAR(dB(magnitude(lp, 2.0 * fc, fs)), -12.30, 0.05);
      EXPECT_NEAR(dB(magnitude(hp, 0.5 * fc, fs)), -12.30, 0.05);
    }
  }
}

TEST(CrossoverTables, SameRelativeCornerGivesTheSameSets) {
  const CrossoverSets& at32 = crossover::classTable(RateClass::k32000);
  const CrossoverSets& at48 = crossover::classTable(RateClass::k48000);
  const BiquadCoeffs* pairs[2][2] = {{&at32.lowpass[0], &at48.lowpass[1]},
                                     {&at32.highpass[0], &at48.highpass[1]}};
  for (const auto& p : pairs) {
    EXPECT_EQ(p[0]->c0, p[1]->c0);
    EXPECT_EQ(p[0]->c1, p[1]->c1);
    EXPECT_EQ(p[0]->c2, p[1]->c2);
    EXPECT_EQ(p[0]->c3, p[1]->c3);
    EXPECT_EQ(p[0]->c4, p[1]->c4);
  }
}

TEST(CrossoverDesign, KeepsTheCornersAtAnyRate) {
  // Below, between and far above the classes' rates, each from the class the engine would design it from.
  struct Case {
    double rate;
    RateClass rc;
  };
  const Case cases[] = {{8000.0, RateClass::k32000},  {22050.0, RateClass::k44100}, {57600.0, RateClass::k48000},
                        {64000.0, RateClass::k32000}, {96000.0, RateClass::k48000}, {176400.0, RateClass::k44100},
                        {384000.0, RateClass::k48000}};
  const double corners[4] = {80.0, 120.0, 160.0, 200.0};
  for (const Case& c : cases) {
    iir::RateDesign d;
    iir::prepareRateDesign(c.rate, c.rc, c.rate, d);
    CrossoverSets sets;
    designCrossover(d, sets);
    // Single-precision state words only up to the classes' highest rate.
    EXPECT_EQ(sets.wideState, c.rate > kHighestTableRate) << c.rate;
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, pair " << corners[k]);
      const double fc = corners[k];
      EXPECT_NEAR(corner(sets.lowpass[k], c.rate, 1.0, 1.0, 10.0 * fc), fc, 0.01 * fc);
      EXPECT_NEAR(corner(sets.highpass[k], c.rate, 1.0, 1.0, 10.0 * fc), fc, 0.01 * fc);
      EXPECT_NEAR(dB(magnitude(sets.lowpass[k], 2.0 * fc, c.rate)), -12.30, 0.2);
      EXPECT_NEAR(dB(magnitude(sets.highpass[k], 0.5 * fc, c.rate)), -12.30, 0.2);
    }
  }
}

TEST(Crossover, ChoiceSelectsThePairInForce) {
  // A choice in 0..3 becomes the pair in force; any other keeps it, also across a new set of tables.
  struct Step {
    int32_t choice;
    RateClass rc;
    int32_t pair;
  };
  const Step steps[] = {
      {7, RateClass::k44100, 0},  // the first derivation with an out-of-range choice: the 80 Hz pair
      {2, RateClass::k44100, 2},  {5, RateClass::k44100, 2}, {-1, RateClass::k44100, 2},
      {-1, RateClass::k48000, 2},  // the pair in force moves to the new tables
      {3, RateClass::k48000, 3},  {9, RateClass::k32000, 3}, {0, RateClass::k32000, 0},
  };
  CrossoverCoeffs coeffs;
  crossover::initCoeffs(coeffs);
  EXPECT_EQ(coeffs.sets, nullptr);
  EXPECT_EQ(coeffs.pair, 0);
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "choice " << s.choice << " class " << index(s.rc));
    const CrossoverSets& sets = crossover::classTable(s.rc);
    crossover::derive(CrossoverSettings{s.choice}, sets, coeffs);
    EXPECT_EQ(coeffs.sets, &sets);
    EXPECT_EQ(coeffs.pair, s.pair);
    EXPECT_EQ(coeffs.lowpass, &sets.lowpass[s.pair]);
    EXPECT_EQ(coeffs.highpass, &sets.highpass[s.pair]);
  }
}

}  // namespace
}  // namespace orla
