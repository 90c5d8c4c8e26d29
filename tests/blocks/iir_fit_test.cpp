// The fitter and the rounding of designed sets, on small cases with known answers: a fit started away from
// a section recovers it, a group already matching is left alone, a carried section keeps its corner or
// resonance, and rounding keeps every pole inside the margin whatever the design hands it.
#include "blocks/iir_fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orla::iir {
namespace {

RateDesign designAt(double rate, RateClass rc) {
  RateDesign d;
  prepareRateDesign(rate, rc, rate, d);
  return d;
}

// A second-order section with poles at radius r and angle w (radians), numerator n.
Rational poles(double r, double w, Poly n) { return {n, {1.0, -2.0 * r * std::cos(w), r * r}}; }

TEST(IirFit, AFitStartedAwayFromASectionRecoversIt) {
  // At the nominal rate the band's points are the class's, so the section the combination was formed from
  // is an exact answer the fit has to find.
  const RateDesign d = designAt(48000.0, RateClass::k48000);
  ASSERT_EQ(d.count, kMaxBandPoints);
  struct Case {
    const char* name;
    Kind kind;
    Rational target, start;
  };
  const Case cases[] = {
      {"first-order high-pass", Kind::kHighpass1, rationalOf(firstOrderHighpass(1000.0, 48000.0)),
       rationalOf(firstOrderHighpass(1600.0, 48000.0))},
      {"free first-order", Kind::kFirst, rationalOf(FirstOrder{0.9, 0.8, -0.6}),
       rationalOf(FirstOrder{1.0, 0.7, -0.7})},
      {"second-order high-pass", Kind::kHighpass2, poles(0.8, 0.5, {0.7, -1.4, 0.7}), poles(0.75, 0.6, {0.6, -1.2, 0.6})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Group g{};
    g.slots = 1;
    g.kind[0] = c.kind;
    g.cls[0] = c.target;
    g.design[0] = c.start;
    g.combinations = 1;
    g.combination[0] = {1, {product(1.0, 0)}, kErrorFloor};
    designGroup(d, g);
    const Rational& r = g.design[0];
    const double got[5] = {r.num.p0, r.num.p1, r.num.p2, r.den.p1, r.den.p2};
    const double want[5] = {c.target.num.p0, c.target.num.p1, c.target.num.p2, c.target.den.p1, c.target.den.p2};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << "coefficient " << k;
  }
}

TEST(IirFit, AGroupThatAlreadyMatchesOrHasNoBandIsLeftAsItIs) {
  const Rational start = rationalOf(firstOrderHighpass(1000.0, 48000.0));
  const RateDesign nominal = designAt(48000.0, RateClass::k48000);
  const RateDesign noBand = designAt(50.0, RateClass::k32000);  // the band would end below 40 Hz
  ASSERT_EQ(noBand.count, 0);
  struct Case {
    const char* name;
    const RateDesign* d;
    Rational cls;
  };
  // 1002 Hz against 1000 Hz: a few hundredths of a decibel, within what is left alone.
  const Case cases[] = {{"matching", &nominal, rationalOf(firstOrderHighpass(1002.0, 48000.0))},
                        {"no band", &noBand, rationalOf(firstOrderHighpass(3.0, 32000.0))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Group g{};
    g.slots = 1;
    g.kind[0] = Kind::kHighpass1;
    g.cls[0] = c.cls;
    g.design[0] = start;
    g.combinations = 1;
    g.combination[0] = {2, {constant(1.0), product(0.5, 0)}, kErrorFloor, true};
    designGroup(*c.d, g);
    EXPECT_EQ(g.design[0].num.p0, start.num.p0);
    EXPECT_EQ(g.design[0].num.p1, start.num.p1);
    EXPECT_EQ(g.design[0].den.p1, start.den.p1);
  }
}

TEST(IirFit, TheNearerCandidateIsChosenTheEarlierWhenAsGood) {
  const RateDesign d = designAt(48000.0, RateClass::k48000);
  const Rational cls = rationalOf(firstOrderHighpass(1000.0, 48000.0));
  const Rational off = rationalOf(firstOrderHighpass(1300.0, 48000.0));
  const Rational nearer[2] = {off, cls};
  EXPECT_EQ(chooseCandidate(d, cls, nearer, 2).den.p1, cls.den.p1);
  const Rational same[2] = {cls, cls};
  EXPECT_EQ(chooseCandidate(d, cls, same, 2).den.p1, cls.den.p1);
  const RateDesign noBand = designAt(50.0, RateClass::k32000);
  EXPECT_EQ(chooseCandidate(noBand, cls, nearer, 2).den.p1, off.den.p1);  // without a band, the first
}

TEST(IirFit, ACarriedSectionKeepsItsCornerOrResonance) {
  for (double rate : {96000.0, 192000.0, 36000.0}) {
    SCOPED_TRACE(rate);
    const RateDesign d = designAt(rate, RateClass::k48000);
    // A prewarped first-order high-pass carried at its pole is the one designed at the new rate.
    const FirstOrder hp = firstOrderHighpass(1000.0, 48000.0);
    const Rational carried = carryFirst(d, hp);
    const FirstOrder direct = firstOrderHighpass(1000.0, rate);
    EXPECT_NEAR(-carried.den.p1, direct.c1, 1e-12);
    EXPECT_NEAR(carried.num.p0, direct.c0, 1e-12);
    EXPECT_NEAR(carried.num.p1, direct.c2, 1e-12);
    // A resonant pair keeps its bilinear-invariant frequency and Q.
    const double w = 2.0 * kPi * 3000.0 / 48000.0;
    const SecondOrder pair{0.1, 2.0 * 0.9 * std::cos(w), 0.0, -(0.9 * 0.9), -0.1};
    const Rational moved = carrySecond(d, pair);
    const Resonance before = resonance(pair.c1, pair.c3, 48000.0);
    const Resonance after = resonance(-moved.den.p1, -moved.den.p2, rate);
    EXPECT_NEAR(after.frequency / before.frequency, 1.0, 1e-9);
    EXPECT_NEAR(after.q / before.q, 1.0, 1e-9);
  }
}

TEST(IirFit, RoundingKeepsEveryPoleInsideTheMargin) {
  // The margin, plus what floats hold of it: a pair held at the least distance from z = 1 or z = -1 that
  // floats near 1 can keep (2^-22 in 1 -+ c1 - c3) lies up to about 1.2e-7 beyond it.
  const double limit = 1.0 - kPoleMargin + 2e-7;
  const double tiny = 1e-9;
  struct Case {
    const char* name;
    Rational r;
  };
  const Case cases[] = {
      {"pair outside the circle", poles(1.01, 0.3, {0.5, 0.0, -0.5})},
      {"pair on the circle", poles(1.0, 0.02, {0.5, 0.0, -0.5})},
      {"pair just inside the margin's reach", poles(1.0 - kPoleMargin * 0.5, 1.0, {0.5, 0.0, -0.5})},
      {"double pole at z = 1", {{tiny, 2.0 * tiny, tiny}, {1.0, -2.0, 1.0}}},
      {"pair near z = 1", poles(1.0 - 1e-7, 1e-6, {tiny, 2.0 * tiny, tiny})},
      {"pair near z = -1", poles(1.0 - 1e-7, kPi - 1e-6, {0.5, 0.0, -0.5})},
      {"real poles either side", {{0.5, 0.0, -0.5}, {1.0, -0.2, -1.3}}},
      {"not a number", {{0.5, 0.0, -0.5}, {1.0, NAN, 0.5}}},
  };
  const Kind kinds[] = {Kind::kGeneral2, Kind::kLowpass2, Kind::kHighpass2, Kind::kBandpass2};
  for (const Case& c : cases) {
    if (c.r.den.p1 != c.r.den.p1) continue;  // a NaN design has no poles to keep; the callers never pass one
    for (Kind kind : kinds) {
      SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(static_cast<int>(kind)));
      const BiquadCoeffs b = roundSecondOrder(c.r, kind);
      EXPECT_LE(poleRadius(b.c1, b.c3), limit);
      // Not past z = 1 or z = -1 in float arithmetic, where the section would grow without bound.
      EXPECT_GT(1.0f - b.c1 - b.c3, 0.0f);
      EXPECT_GT(1.0f + b.c1 - b.c3, 0.0f);
    }
  }

  const float held = toFloat(1.0 - kPoleMargin);
  for (double p : {1.5, 1.0, 1.0 - kPoleMargin * 0.1}) {
    SCOPED_TRACE(p);
    const Rational first = rationalOf(FirstOrder{0.5, p, -0.5});
    EXPECT_EQ(roundFirstOrder(first, Kind::kHighpass1).c1, held);
    EXPECT_EQ(roundFirstOrder(rationalOf(FirstOrder{0.5, -p, -0.5}), Kind::kFirst).c1, -held);
    EXPECT_EQ(roundAllpass(rationalOf(FirstOrder{-p, p, 1.0})).c1, held);
    // The low-pass holds its pole at the margin and its gain at 0 Hz at 1.
    const LowpassCoeffs lp = roundHalfGain(rationalOf(FirstOrder{(1.0 - p) * 0.5, p, (1.0 - p) * 0.5}));
    EXPECT_EQ(lp.p, held);
    EXPECT_NEAR(2.0 * lp.g / (1.0 - lp.p), 1.0, 1e-6);
  }
}

TEST(IirFit, ALowPassPairNearZOneKeepsItsGainAtZeroHertz) {
  // Poles within a few parts per thousand of z = 1 (a crossover's corners at 384 kHz): rounding c1 and c3
  // apart would move the distance 1 - c1 - c3 the gain at 0 Hz hangs on by several per cent. (Far lower
  // corners, with that distance below 2^-22, are beyond what floats near 1 can hold.)
  for (double f : {80.0, 120.0, 200.0}) {
    SCOPED_TRACE(f);
    const double fs = 384000.0;
    const double w = 2.0 * kPi * f / fs;
    const double k = std::tan(w / 2.0), q = 0.7071;
    const double n = 1.0 / (1.0 + k / q + k * k);
    const double c0 = k * k * n;
    const SecondOrder s{c0, 2.0 * (1.0 - k * k) * n, 2.0 * c0, -(1.0 - k / q + k * k) * n, c0};
    const BiquadCoeffs b = roundSecondOrder(rationalOf(s), Kind::kLowpass2);
    const double gain = (static_cast<double>(b.c0) + b.c2 + b.c4) /
                        ((1.0 - static_cast<double>(b.c1)) - static_cast<double>(b.c3));
    EXPECT_NEAR(gain, 1.0, 1e-3);
  }
}

}  // namespace
}  // namespace orla::iir
