// Sets of sections designed at a new rate from the sets of a rate class: a response in hertz that matches
// the class's response at its nominal rate.
//
// 1. A set starts from its own closed-form design at the new rate where it has one, or from the class set
//    carried over through its analog prototype (carry: the bilinear transform undone at the nominal rate
//    and redone at the new rate, both prewarped at the set's corner or centre). Where both exist
//    chooseCandidate takes the one nearer the class response on the compared band, the closed form when it
//    is as good.
// 2. Bilinear warping differs between the two rates toward either Nyquist limit. The sets that meet in one
//    output are fitted together (designGroup: least squares, Levenberg-Marquardt, every step stable) so
//    that the combinations formed from them match the class's on the compared band. A combination heard
//    on its own may be matched by its magnitude alone (its phase is free); sums inside it are formed with
//    their phases.
// 3. No pole comes closer to the unit circle than kPoleMargin, nor a pole pair closer to z = 1 or z = -1
//    than floats can hold; each coefficient is rounded to float once, the poles first (round...).
//
// The compared band runs from 20 Hz to 0.8 of the lower of the two Nyquist limits, at most 16 kHz (and at
// most the pass band that reaches the output). Nothing here allocates, throws or keeps state; everything
// runs at configuration time.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/iir_design.h"
#include "blocks/rate_class.h"

namespace orla::iir {

// ---- The compared band.

/// Points of the compared band, log-spaced.
constexpr int kMaxBandPoints = 32;

/// The rate, the class it is designed from and the compared band with its frequency grid, shared by the
/// designers of one rate.
struct RateDesign {
  double rate;
  RateClass rateClass;
  double nominal;
  double bandTop;  // top of the compared band in Hz; no band (count 0) below about 100 Hz
  int count;
  double frequency[kMaxBandPoints];
  Complex zInv[kMaxBandPoints];         // z^-1 at `rate`
  Complex zInvNominal[kMaxBandPoints];  // z^-1 at `nominal`
};

/// Prepares the design of every set for `rate` (Hz, > 0) from the tables of class rc, compared up to
/// `passband` at most.
void prepareRateDesign(double rate, RateClass rc, double passband, RateDesign& d) noexcept;

constexpr double kErrorFloor = 0.01;      // relative errors are taken against at least 1 % of the peak
constexpr double kNotchFloor = 0.03;      // or 3 % for outputs with a notch where two terms cancel

// ---- Sections under design: a numerator and a denominator in z^-1 (the denominator starts with 1).

struct Rational {
  Poly num, den;
};

inline Complex at(const Poly& p, Complex z) noexcept { return (Complex{p.p0, 0.0} + p.p1 * z) + p.p2 * (z * z); }
inline Complex at(const Rational& r, Complex z) noexcept { return at(r.num, z) / at(r.den, z); }

inline Rational rationalOf(const FirstOrder& s) noexcept { return {{s.c0, s.c2, 0.0}, {1.0, -s.c1, 0.0}}; }
inline Rational rationalOf(const SecondOrder& s) noexcept { return {{s.c0, s.c2, s.c4}, {1.0, -s.c1, -s.c3}}; }

double dcGainOf(const Rational& r) noexcept;

// ---- Section shapes: which coefficients a fit may move, and how the others follow.

enum class Kind {
  kHighpass1,   // c0 (1 - z^-1) / (1 - c1 z^-1)
  kLowpass1,    // (c0 + c2 z^-1) / (1 - c1 z^-1) with the gain at 0 Hz kept
  kFirst,       // (c0 + c2 z^-1) / (1 - c1 z^-1), all three free
  kAllpass1,    // (c0 + z^-1) / (1 - c1 z^-1)
  kSumAllpass,  // (a - z^-1) / (1 - a z^-1)
  kHighpass2,   // c0 (1 - z^-1)^2 / (1 - c1 z^-1 - c3 z^-2)
  kGeneral2,    // any numerator, the gain at 0 Hz kept
  kLowpass2,    // c0 (1 + z^-1)^2 / (...): rounded only, never fitted
  kBandpass2,   // g (1 - z^-2) / (...): rounded only, never fitted
  kFixed,       // a section of the combinations that is not fitted
};

// ---- Candidates for one section.

/// The candidate whose response is nearest the class set's on the band; an earlier candidate (the closed
/// form) wins when it is as good. Without a band the first candidate is taken. n <= 4.
Rational chooseCandidate(const RateDesign& d, const Rational& cls, const Rational* candidates, int n) noexcept;

// ---- Groups: sections designed together so that the combinations the engine forms from them match.

constexpr int kMaxSlots = 5;
constexpr int kMaxTerms = 6;
constexpr int kMaxFactors = 3;
constexpr int kMaxCombinations = 8;

/// gain * product of the named sections (none: a constant).
struct Term {
  double gain;
  int count;
  int factor[kMaxFactors];
};
/// A sum of terms: one output the engine forms from the group's sections. Its deviations are taken
/// relative to its magnitude, but against at least `floor` times its peak on the band: the level of what
/// else the engine adds to it.
struct Combination {
  int termCount;
  Term term[kMaxTerms];
  double floor;
  bool magnitudeOnly = false;  // an output on its own, heard by its magnitude: its phase is free
};

struct Group {
  double topShare;  // weight of the band above kStrictTop; 0 takes kTopShare
  // For a group whose start leaves some coefficients without effect (a section at 1): the damping adds a
  // share of the largest curvature to every coefficient instead of scaling each one's own.
  bool evenDamping;
  int slots;
  Kind kind[kMaxSlots];
  Rational cls[kMaxSlots];     // the class sets, at the nominal rate
  Rational design[kMaxSlots];  // the designs at the new rate: the chosen candidates on entry
  int combinations;
  Combination combination[kMaxCombinations];
};

inline Term constant(double gain) noexcept { return {gain, 0, {0, 0, 0}}; }
inline Term product(double gain, int a) noexcept { return {gain, 1, {a, 0, 0}}; }
inline Term product(double gain, int a, int b) noexcept { return {gain, 2, {a, b, 0}}; }
inline Term product(double gain, int a, int b, int c) noexcept { return {gain, 3, {a, b, c}}; }

/// Fits all of the group's free coefficients at once to what its combinations should come to on the band:
/// Levenberg-Marquardt on the weighted deviations, from the chosen candidates (g.design on entry). Every
/// step keeps every section stable; a group already within a deviation of about 0.04 dB everywhere is
/// left as it is, and so is every group without a band.
void designGroup(const RateDesign& d, Group& g) noexcept;

// ---- Carrying a class set over through its analog prototype.

Rational carry(const RateDesign& d, const FirstOrder& s, double anchor) noexcept;
Rational carry(const RateDesign& d, const SecondOrder& s, double anchor) noexcept;
/// An all-pass-form section carried over: its numerator is scaled back to a z^-1 term of 1 (the form
/// has no gain of its own; the warp moves it by a small fraction of a decibel at most).
Rational carryAllpassForm(const RateDesign& d, const FirstOrder& s, double anchor) noexcept;
/// The frequencies a section is carried at: its real pole's, its pole pair's resonance (at the nominal rate).
double poleAnchor(const RateDesign& d, const FirstOrder& s) noexcept;
double resonanceAnchor(const RateDesign& d, const SecondOrder& s) noexcept;
Rational carryFirst(const RateDesign& d, const FirstOrder& s) noexcept;
Rational carrySecond(const RateDesign& d, const SecondOrder& s) noexcept;

// ---- Limits and rounding.

/// A real pole held within kPoleMargin of the unit circle.
double clampPole(double p) noexcept;
FirstOrderCoeffs roundFirstOrder(const Rational& r, Kind kind) noexcept;
AllpassCoeffs roundAllpass(const Rational& r) noexcept;
/// A low-pass g (1 + z^-1) / (1 - p z^-1); a pole beyond the margin is held there, g following it so that
/// the gain at 0 Hz stays 1.
LowpassCoeffs roundHalfGain(const Rational& r) noexcept;
/// A second-order section with both poles within the margin; a pole pair near z = 1 or z = -1 keeps its
/// distance from there through the rounding (at least what floats near 1 hold), a low-pass its gain at 0 Hz.
BiquadCoeffs roundSecondOrder(const Rational& r, Kind kind) noexcept;

}  // namespace orla::iir
