#include "blocks/block_design.h"

#include <cstdint>

namespace orla {
namespace {

using iir::FirstOrder;
using iir::Group;
using iir::Kind;
using iir::RateDesign;
using iir::Rational;
using iir::SecondOrder;
using iir::carry;
using iir::carryAllpassForm;
using iir::carrySecond;
using iir::chooseCandidate;
using iir::clampPole;
using iir::constant;
using iir::dcGainOf;
using iir::designGroup;
using iir::kErrorFloor;
using iir::kNotchFloor;
using iir::product;
using iir::poleAnchor;
using iir::rationalOf;
using iir::roundAllpass;
using iir::roundFirstOrder;
using iir::roundHalfGain;
using iir::roundSecondOrder;

// ---- Stated designs.

constexpr double kBassCorners[8] = {40.0, 60.0, 100.0, 150.0, 200.0, 250.0, 300.0, 400.0};
constexpr double kAttackSeconds = 0.0002;
constexpr double kReleaseSeconds = 0.06;
// The servo's and the limiter's per-sample steps at the nominal rate: the single-precision constants.
constexpr double kServoRate = static_cast<double>(0.02f);
constexpr double kReductionRate = static_cast<double>(0.2f);
constexpr double kLowestStepRate = 1.25;  // the steps of 0.8 of the nominal rate
constexpr double kShelfCorner = 723.0;
constexpr double kShelfGain = 1.9952623149688795;  // 10^(6/20)
constexpr double kDiffPole1 = 200.0;
constexpr double kDiffPole2 = 7000.0;
constexpr double kBandCentre[3] = {3556.0, 5023.0, 7603.0};
constexpr double kBandWidth[3] = {3556.0 / 6.0, 5023.0 / 3.0, 7603.0 / 6.0};
constexpr double kBandGain = 2.1622776601683795;  // sqrt(10) - 1
constexpr double kLowCutPole = 48.0;
constexpr double kSumAllpassCorner = 5023.0;

// Levels with which the blocks combine the sections (the defaults where a level is a setting), read from
// the blocks that define them.
constexpr double kShelfLevel = boosts::exact::kDefaultLevel;
constexpr double kCenterLevel = spatial::exact::kDefaultCenter;
constexpr double kSpaceLevel = spatial::exact::kDefaultSpace;
constexpr double kCrossFeed = spatial::exact::kCrossFeedFactor * kSpaceLevel;

/// The largest float below 1: a decay coefficient of 1 would never decay.
constexpr float kBelowOne = 0.99999994f;

// ---- Stated designs at the new rate.

Rational shelfAt(double fs) noexcept {
  const double k = iir::prewarp(iir::limitFrequency(kShelfCorner, fs), fs);
  const double c1 = (1.0 - k) / (1.0 + k);
  const double c0 = kShelfGain * (1.0 + c1) / 2.0;
  return rationalOf(FirstOrder{c0, c1, -c0});
}

Rational bandAt(int k, double fs) noexcept {
  const double f0 = iir::limitFrequency(kBandCentre[k], fs);
  const double bw = kBandWidth[k] * (f0 / kBandCentre[k]);  // the quality is kept when the centre is limited
  const double w0 = 2.0 * iir::kPi * f0 / fs;
  const double wb = 2.0 * iir::kPi * bw / fs;
  const double alpha = (1.0 - iir::sine(wb)) / iir::cosine(wb);
  const double c0 = kBandGain * (1.0 - alpha) / 2.0;
  return rationalOf(SecondOrder{c0, iir::cosine(w0) * (1.0 + alpha), 0.0, -alpha, -c0});
}

Rational sumAllpassAt(double fs) noexcept {
  const double k = iir::prewarp(iir::limitFrequency(kSumAllpassCorner, fs), fs);
  const double a = (1.0 - k) / (1.0 + k);
  return rationalOf(FirstOrder{a, a, -1.0});
}

// A difference equaliser with the stated poles (200 Hz and 7 kHz prewarped) under the numerator of
// `carried`, scaled to the class's gain at 0 Hz.
Rational differenceAt(double fs, const Rational& carried, double dcGain) noexcept {
  const double k1 = iir::prewarp(iir::limitFrequency(kDiffPole1, fs), fs);
  const double k2 = iir::prewarp(iir::limitFrequency(kDiffPole2, fs), fs);
  const double p1 = (1.0 - k1) / (1.0 + k1);
  const double p2 = (1.0 - k2) / (1.0 + k2);
  Rational r = carried;
  r.den = {1.0, -(p1 + p2), p1 * p2};
  const double g = dcGain / dcGainOf(r);
  r.num = {r.num.p0 * g, r.num.p1 * g, r.num.p2 * g};
  return r;
}

// Per-sample steps of the class (the servo's, the limiter's) carried over in seconds. A rate several times
// the nominal one takes a step every `stride` samples, about as many steps per second as the class does,
// so that each step stays as large as the class's and a float still resolves it. Below 0.8 of the nominal
// rate (a host rate of a few kilohertz at most) the steps keep the size they have at 0.8, which keeps the
// servo and the limiter stable where the class's time scales no longer fit.
int32_t stepStride(const RateDesign& d) noexcept {
  const double k = d.rate / d.nominal;
  return k >= 2.0 ? static_cast<int32_t>(k) : 1;
}
double stepScale(const RateDesign& d, int32_t stride) noexcept {
  const double k = (d.nominal / d.rate) * static_cast<double>(stride);
  return k < kLowestStepRate ? k : kLowestStepRate;
}

float decay(double seconds, double fs) noexcept {
  const float v = iir::toFloat(iir::exponential(-1.0 / (seconds * fs)));
  return v < kBelowOne ? v : kBelowOne;
}

}  // namespace

void designBassEnhancer(const RateDesign& d, bass::RateTable& out) noexcept {
  const bass::SizeRow* table = bass::classTable(d.rateClass).rows;
  bass::SizeRow* rows = out.rows;
  for (int r = 0; r < bass::kSizeCount; ++r) {
    // The lowpass is stated: p = (1 - K) / (1 + K), g = K / (1 + K), K = tan(pi fc / fs). The resonators
    // are known by their values and carried over at their own resonance. All lie low enough that what they
    // feed (the channel, 1 - LP plus the bass signal) keeps within a few hundredths of a decibel at most
    // rates; where it does not (the bass signal's stop band near a low new Nyquist limit, held down by the
    // low-pass's zero at the Nyquist frequency, and the float grid near z = 1 at 384 kHz) a fit of these
    // shapes gains next to nothing, so none is run.
    rows[r].lowpass =
        roundHalfGain(rationalOf(iir::firstOrderLowpass(iir::limitFrequency(kBassCorners[r], d.rate), d.rate)));
    const BiquadCoeffs r1 = roundSecondOrder(carrySecond(d, iir::fromCoeffs(table[r].resonator1)), Kind::kBandpass2);
    const BiquadCoeffs r2 = roundSecondOrder(carrySecond(d, iir::fromCoeffs(table[r].resonator2)), Kind::kBandpass2);
    rows[r].resonator1 = {r1.c0, r1.c1, r1.c3};
    rows[r].resonator2 = {r2.c0, r2.c1, r2.c3};
  }
  out.attack = decay(kAttackSeconds, d.rate);
  out.release = decay(kReleaseSeconds, d.rate);
  out.servoStride = stepStride(d);
  out.servoRate = iir::toFloat(kServoRate * stepScale(d, out.servoStride));
}

void designShelf(const RateDesign& d, ShelfTable& out) noexcept {
  Group g{};
  g.slots = 1;
  g.kind[0] = Kind::kHighpass1;
  g.cls[0] = rationalOf(iir::fromCoeffs(boosts::shelfClassTable(d.rateClass).section));
  g.design[0] = shelfAt(d.rate);
  g.combinations = 1;
  g.combination[0] = {2, {constant(1.0), product(kShelfLevel, 0)}, kErrorFloor, true};
  designGroup(d, g);
  out.section = roundFirstOrder(g.design[0], Kind::kHighpass1);
}

void designSpatial(const RateDesign& d, spatial::RateTable& out) noexcept {
  const spatial::RateTable& table = spatial::classTable(d.rateClass);

  // Mid/side: both outputs are centre (L + R) +- space EQ(LC(L - R)), for the headphone and the speaker
  // equaliser. The low-cut's pole is stated (48 Hz), its c0 known by its value: it is carried over at the
  // pole and stays so. The equalisers' poles are stated, their numerators known by their values:
  // candidates are the class set carried over at its zero pair, and the stated poles under that carried
  // numerator; each is then fitted to both outputs.
  const FirstOrder lowCut = iir::fromCoeffs(table.diffAllpass);
  const Rational lowCutDesign = carryAllpassForm(d, lowCut, kLowCutPole);
  out.diffAllpass = roundAllpass(lowCutDesign);
  const BiquadCoeffs* eqs[2] = {&table.headphoneDiff, &table.speakerDiff};
  BiquadCoeffs* eqOut[2] = {&out.headphoneDiff, &out.speakerDiff};
  for (int j = 0; j < 2; ++j) {
    const SecondOrder cls = iir::fromCoeffs(*eqs[j]);
    const double zeros = iir::resonance(-cls.c2 / cls.c0, -cls.c4 / cls.c0, d.nominal).frequency;
    const Rational carried = carry(d, cls, zeros);
    const Rational candidates[2] = {differenceAt(d.rate, carried, dcGainOf(rationalOf(cls))), carried};
    Group ms{};
    ms.slots = 2;
    ms.kind[0] = Kind::kGeneral2;
    ms.cls[0] = rationalOf(cls);
    ms.design[0] = chooseCandidate(d, ms.cls[0], candidates, 2);
    ms.kind[1] = Kind::kFixed;
    ms.cls[1] = rationalOf(lowCut);
    ms.design[1] = lowCutDesign;
    // L to L, and L to R with its notch where the two terms cancel, judged against 3 % of the peak.
    ms.combinations = 2;
    ms.combination[0] = {2, {constant(kCenterLevel), product(kSpaceLevel, 0, 1)}, kErrorFloor, true};
    ms.combination[1] = {2, {constant(kCenterLevel), product(-kSpaceLevel, 0, 1)}, kNotchFloor, true};
    designGroup(d, ms);
    *eqOut[j] = roundSecondOrder(ms.design[0], Kind::kGeneral2);
  }

  // Mono band: space (B1 + B2 + B3)(L - R) + SA(L + R) on both outputs; the band-passes and the sum
  // all-pass are stated.
  Group mono{};
  mono.slots = 4;
  for (int k = 0; k < 3; ++k) {
    // The engine runs these as full biquads: a fit may move the zero at the Nyquist frequency (which
    // pulls the skirts down near the new Nyquist limit), keeping the one at 0 Hz.
    mono.kind[k] = Kind::kGeneral2;
    mono.cls[k] = rationalOf(iir::fromCoeffs(table.band[k]));
    mono.design[k] = bandAt(k, d.rate);
  }
  mono.kind[3] = Kind::kSumAllpass;
  mono.cls[3] = rationalOf(FirstOrder{table.sumSection.a, table.sumSection.b, -1.0});
  mono.design[3] = sumAllpassAt(d.rate);
  mono.combinations = 2;
  for (int c = 0; c < 2; ++c) {
    const double space = c == 0 ? kSpaceLevel : -kSpaceLevel;
    mono.combination[c] = {
        4, {product(space, 0), product(space, 1), product(space, 2), product(1.0, 3)}, kErrorFloor, true};
  }
  designGroup(d, mono);
  for (int k = 0; k < 3; ++k) out.band[k] = roundSecondOrder(mono.design[k], Kind::kGeneral2);
  {
    const float a = iir::toFloat(clampPole(mono.design[3].num.p0));
    out.sumSection = {a, a};
  }

  // Cross-feed: the three all-passes are known by their values, carried over at their poles; designed
  // together so that a signal on both inputs leaves both outputs as in the class.
  Group cf{};
  cf.slots = 3;
  for (int k = 0; k < 3; ++k) {
    const FirstOrder cls = iir::fromCoeffs(table.crossFeed[k]);
    cf.kind[k] = Kind::kAllpass1;
    cf.cls[k] = rationalOf(cls);
    cf.design[k] = carryAllpassForm(d, cls, poleAnchor(d, cls));
  }
  cf.combinations = 2;
  cf.combination[0] = {2, {product(1.0 + kCrossFeed, 0, 1), product(-kCrossFeed, 2)}, kErrorFloor, true};
  cf.combination[1] = {2, {product(1.0 + kCrossFeed, 2), product(-kCrossFeed, 0, 1)}, kErrorFloor, true};
  designGroup(d, cf);
  for (int k = 0; k < 3; ++k) out.crossFeed[k] = roundAllpass(cf.design[k]);
}

void designLimiter(const RateDesign& d, limiter::RateTable& out) noexcept {
  // The class's own gain per second, (1 + r)^nominal, spread over the steps the new rate takes: one every
  // `stride` samples. The recovery is a rate of change in seconds at any rate, so it is not held at the
  // steps of 0.8 of the nominal rate below it.
  const double r = limiter::classTable(d.rateClass).recovery;
  const int32_t stride = stepStride(d);
  out.recoveryStride = stride;
  out.recovery = iir::toFloat(iir::exponentialMinusOne(iir::logarithmOnePlus(r) * (d.nominal / d.rate) *
                                                       static_cast<double>(stride)));
  out.reductionRate = iir::toFloat(kReductionRate * stepScale(d, 1));
}

}  // namespace orla
