#include "engine/rate_design.h"

#include <cmath>

#include "engine/sample_rate.h"
#include "virtualizer/layouts.h"
#include "virtualizer/multichannel.h"


namespace orla {
namespace {

using iir::Complex;
using iir::FirstOrder;
using iir::Poly;
using iir::SecondOrder;
using iir::Shape;

// ---- The compared band.

constexpr double kBandBottom = 20.0;      // Hz
constexpr double kBandShare = 0.8;        // of the lower of the two Nyquist limits
constexpr double kBandCeiling = 16000.0;  // Hz
constexpr double kGridBend = 400.0;       // Hz, see prepareRateDesign
constexpr double kStrictTop = 12000.0;    // above this the outputs may deviate twice as much
constexpr double kTopShare = 0.75;        // weight of deviations above kStrictTop
constexpr double kErrorFloor = 0.01;      // relative errors are taken against at least 1 % of the peak
constexpr double kNotchFloor = 0.03;      // or 3 % for outputs with a notch where two terms cancel

// ---- Choosing and fitting.

constexpr double kAsGood = 1e-7;      // a closed form this close to the best candidate is taken
constexpr double kGoodEnough = 5e-3;  // below this weighted deviation (about 0.04 dB) nothing is fitted
constexpr int kIterations = 15;
constexpr double kConverged = 1e-4;

// ---- Stated designs.

constexpr double kBassCorners[8] = {40.0, 60.0, 100.0, 150.0, 200.0, 250.0, 300.0, 400.0};
constexpr double kAttackSeconds = 0.0002;
constexpr double kReleaseSeconds = 0.06;
// The servo's and the limiter's per-sample steps at the nominal rate: the single-precision constants.
constexpr double kServoRate = static_cast<double>(0.02f);
constexpr double kReductionRate = static_cast<double>(0.2f);
constexpr double kLowestStepRate = 1.25;  // the steps of 0.8 of the nominal rate
// Presence high-pass corners of the analog prototype, bilinear transform without prewarping.
constexpr double kPresenceCorner1 = 414.1328;
constexpr double kPresenceCorner2 = 2948.802;
constexpr double kShelfCorner = 723.0;
constexpr double kShelfGain = 1.9952623149688795;  // 10^(6/20)
constexpr double kDiffPole1 = 200.0;
constexpr double kDiffPole2 = 7000.0;
constexpr double kBandCentre[3] = {3556.0, 5023.0, 7603.0};
constexpr double kBandWidth[3] = {3556.0 / 6.0, 5023.0 / 3.0, 7603.0 / 6.0};
constexpr double kBandGain = 2.1622776601683795;  // sqrt(10) - 1
constexpr double kLowCutPole = 48.0;
constexpr double kSumAllpassCorner = 5023.0;

// Levels with which the engine combines the sections (the defaults where a level is a setting), read from
// the blocks and the network that define them.
constexpr double kPresenceLevel = PresenceKind::kScale * network::exact::kPresenceLevel;
constexpr double kShelfLevel = boosts::exact::kDefaultLevel;
constexpr double kCenterLevel = spatial::exact::kDefaultCenter;
constexpr double kSpaceLevel = spatial::exact::kDefaultSpace;
constexpr double kCrossFeed = spatial::exact::kCrossFeedFactor * kSpaceLevel;
constexpr double kCenterShelfLevel = network::exact::kCenterShelfLevel;
// Network gains the difference shaper meets in its outputs (the layouts without a center input).
constexpr double kFrontDirect = network::exact::kFrontDirect;
constexpr double kDiffGain = layout_gains::kDifference;
constexpr double kCenterGain = layout_gains::kCenterOfSum;
constexpr double kCenterFromSum = network::exact::kCenterFromSum;

// Poles nearer than this to z = 1 or z = -1 (in 1 -+ c1 - c3) are rounded as a pair.
constexpr double kCloseToUnitCircle = 1.0 / 16.0;
constexpr double kLeastDistance = 1.0 / 4194304.0;  // 2^-22: four steps of the float grid below 1
/// The largest float below 1: a decay coefficient of 1 would never decay.
constexpr float kBelowOne = 0.99999994f;

// ---- Sections under design: a numerator and a denominator in z^-1 (the denominator starts with 1).

struct Rational {
  Poly num, den;
};

Complex at(const Poly& p, Complex z) noexcept { return (Complex{p.p0, 0.0} + p.p1 * z) + p.p2 * (z * z); }
Complex at(const Rational& r, Complex z) noexcept { return at(r.num, z) / at(r.den, z); }

Rational rationalOf(const FirstOrder& s) noexcept { return {{s.c0, s.c2, 0.0}, {1.0, -s.c1, 0.0}}; }
Rational rationalOf(const SecondOrder& s) noexcept { return {{s.c0, s.c2, s.c4}, {1.0, -s.c1, -s.c3}}; }
SecondOrder secondOrderOf(const Rational& r) noexcept { return {r.num.p0, -r.den.p1, r.num.p1, -r.den.p2, r.num.p2}; }

bool finite(double v) noexcept { return v - v == 0.0; }
bool finite(const Poly& p) noexcept { return finite(p.p0) && finite(p.p1) && finite(p.p2); }
bool usable(const Rational& r) noexcept {
  return finite(r.num) && finite(r.den) && iir::poleRadius(-r.den.p1, -r.den.p2) <= 1.0 - iir::kPoleMargin;
}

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

constexpr Poly kZero{0.0, 0.0, 0.0};
constexpr Poly kOne{1.0, 0.0, 0.0};
constexpr Poly kMinusZ1{0.0, -1.0, 0.0};
constexpr Poly kMinusZ2{0.0, 0.0, -1.0};

// The shape a fit may move a section of this kind in; kinds that are never fitted stay at `design`.
Shape shapeOf(Kind kind, double dcGain, const Rational& design) noexcept {
  Shape s{};
  s.fixedNumerator = kZero;
  s.fixedDenominator = kOne;
  switch (kind) {
    case Kind::kHighpass1:
      s.unknowns = 2;
      s.numerator[0] = {1.0, -1.0, 0.0};
      s.denominator[1] = kMinusZ1;
      break;
    case Kind::kLowpass1:
      s.unknowns = 2;
      s.fixedNumerator = {0.0, dcGain, 0.0};
      s.numerator[0] = {1.0, -1.0, 0.0};
      s.numerator[1] = {0.0, -dcGain, 0.0};
      s.denominator[1] = kMinusZ1;
      break;
    case Kind::kFirst:
      s.unknowns = 3;
      s.numerator[0] = kOne;
      s.numerator[1] = {0.0, 1.0, 0.0};
      s.denominator[2] = kMinusZ1;
      break;
    case Kind::kAllpass1:
      s.unknowns = 2;
      s.fixedNumerator = {0.0, 1.0, 0.0};
      s.numerator[0] = kOne;
      s.denominator[1] = kMinusZ1;
      break;
    case Kind::kSumAllpass:
      s.unknowns = 1;
      s.fixedNumerator = {0.0, -1.0, 0.0};
      s.numerator[0] = kOne;
      s.denominator[0] = kMinusZ1;
      break;
    case Kind::kHighpass2:
      s.unknowns = 3;
      s.numerator[0] = {1.0, -2.0, 1.0};
      s.denominator[1] = kMinusZ1;
      s.denominator[2] = kMinusZ2;
      break;
    case Kind::kGeneral2:
      s.unknowns = 4;
      s.fixedNumerator = {0.0, 0.0, dcGain};
      s.numerator[0] = {1.0, 0.0, -1.0};
      s.numerator[1] = {0.0, 1.0, -1.0};
      s.numerator[2] = {0.0, 0.0, -dcGain};
      s.denominator[2] = kMinusZ1;
      s.numerator[3] = {0.0, 0.0, -dcGain};
      s.denominator[3] = kMinusZ2;
      break;
    default:
      s.unknowns = 0;
      s.fixedNumerator = design.num;
      s.fixedDenominator = design.den;
      break;
  }
  return s;
}

// The unknowns of `shapeOf(kind, ...)` at which the shape gives r.
void unknownsOf(Kind kind, const Rational& r, double* x) noexcept {
  switch (kind) {
    case Kind::kHighpass1:
    case Kind::kLowpass1:
    case Kind::kAllpass1:
      x[0] = r.num.p0;
      x[1] = -r.den.p1;
      break;
    case Kind::kFirst:
      x[0] = r.num.p0;
      x[1] = r.num.p1;
      x[2] = -r.den.p1;
      break;
    case Kind::kSumAllpass:
      x[0] = r.num.p0;
      break;
    case Kind::kHighpass2:
      x[0] = r.num.p0;
      x[1] = -r.den.p1;
      x[2] = -r.den.p2;
      break;
    case Kind::kGeneral2:
      x[0] = r.num.p0;
      x[1] = r.num.p1;
      x[2] = -r.den.p1;
      x[3] = -r.den.p2;
      break;
    default:
      break;
  }
}

double dcGainOf(const Rational& r) noexcept {
  return ((r.num.p0 + r.num.p1) + r.num.p2) / ((r.den.p0 + r.den.p1) + r.den.p2);
}

// ---- Candidates for one section.

// Weighted relative deviation of candidate r from the class set cls on the band.
double sectionDeviation(const RateDesign& d, const Rational& cls, const Rational& r) noexcept {
  double peak = 0.0;
  for (int i = 0; i < d.count; ++i) {
    const double m = iir::magnitude(at(cls, d.zInvNominal[i]));
    if (m > peak) peak = m;
  }
  const double floor = kErrorFloor * peak;
  double worst = 0.0;
  for (int i = 0; i < d.count; ++i) {
    const Complex t = at(cls, d.zInvNominal[i]);
    const double m = iir::magnitude(t);
    const double e = iir::magnitude(at(r, d.zInv[i]) - t) / (m > floor ? m : (floor > 0.0 ? floor : 1.0));
    if (!(e <= worst)) worst = e;
  }
  return worst;
}

// The candidate whose response is nearest the class set's on the band; an earlier candidate (the closed
// form) wins when it is as good. Without a band the first candidate is taken.
Rational chooseCandidate(const RateDesign& d, const Rational& cls, const Rational* candidates, int n) noexcept {
  if (d.count == 0 || n == 1) return candidates[0];
  double errors[4];
  double best = HUGE_VAL;
  for (int k = 0; k < n; ++k) {
    errors[k] = sectionDeviation(d, cls, candidates[k]);
    if (errors[k] < best) best = errors[k];
  }
  int chosen = 0;
  while (chosen < n - 1 && !(errors[chosen] <= best * 1.1 + kAsGood)) ++chosen;
  return candidates[chosen];
}

// ---- Groups: sections designed together so that the combinations the engine forms from them match.

constexpr int kMaxSlots = 5;
constexpr int kMaxTerms = 6;
constexpr int kMaxFactors = 3;
constexpr int kMaxCombinations = 8;
constexpr int kMaxParameters = kMaxSlots * iir::kMaxUnknowns;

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

Term constant(double gain) noexcept { return {gain, 0, {0, 0, 0}}; }
Term product(double gain, int a) noexcept { return {gain, 1, {a, 0, 0}}; }
Term product(double gain, int a, int b) noexcept { return {gain, 2, {a, b, 0}}; }
Term product(double gain, int a, int b, int c) noexcept { return {gain, 3, {a, b, c}}; }

using Values = Complex[kMaxSlots][kMaxBandPoints];

Complex combine(const Combination& c, const Values& v, int i) noexcept {
  Complex sum{0.0, 0.0};
  for (int t = 0; t < c.termCount; ++t) {
    const Term& term = c.term[t];
    Complex p{term.gain, 0.0};
    for (int f = 0; f < term.count; ++f) p = p * v[term.factor[f]][i];
    sum = sum + p;
  }
  return sum;
}

// d combination / d section s at point i, for every section s of the group at once: for each occurrence
// of s, the product of the other factors.
void derivatives(const Combination& c, const Values& v, int i, int slots, Complex* out) noexcept {
  for (int s = 0; s < slots; ++s) out[s] = Complex{0.0, 0.0};
  for (int t = 0; t < c.termCount; ++t) {
    const Term& term = c.term[t];
    for (int f = 0; f < term.count; ++f) {
      Complex p{term.gain, 0.0};
      for (int g = 0; g < term.count; ++g) {
        if (g != f) p = p * v[term.factor[g]][i];
      }
      out[term.factor[f]] = out[term.factor[f]] + p;
    }
  }
}

// One fit of a group: the shapes of its sections with their bases evaluated on the band, what each
// combination should come to there and the weight of each point (the inverse of the wanted magnitude, at
// least the combination's floor times its peak on the band, and less above kStrictTop).
struct GroupFit {
  const RateDesign* d;
  const Group* g;
  Shape shape[kMaxSlots];
  int offset[kMaxSlots];
  int parameters;
  Complex fixedNum[kMaxSlots][kMaxBandPoints];
  Complex fixedDen[kMaxSlots][kMaxBandPoints];
  Complex basisNum[kMaxSlots][iir::kMaxUnknowns][kMaxBandPoints];
  Complex basisDen[kMaxSlots][iir::kMaxUnknowns][kMaxBandPoints];
  Complex want[kMaxCombinations][kMaxBandPoints];
  double wantMagnitude[kMaxCombinations][kMaxBandPoints];
  double weight[kMaxCombinations][kMaxBandPoints];
};

// The group's sections at a parameter vector, with their values and inverse denominators on the band, and
// what the combinations come to there (with their magnitudes).
struct GroupState {
  double x[kMaxParameters];
  Rational design[kMaxSlots];
  Values values;
  Values inverseDen;
  Complex combined[kMaxCombinations][kMaxBandPoints];
  double combinedMagnitude[kMaxCombinations][kMaxBandPoints];
};

// The deviation of combination c at point i from what it should come to: complex, or for a magnitude-only
// combination the difference of the magnitudes.
Complex deviation(const GroupFit& f, const GroupState& st, int c, int i) noexcept {
  if (!f.g->combination[c].magnitudeOnly) return st.combined[c][i] - f.want[c][i];
  return {st.combinedMagnitude[c][i] - f.wantMagnitude[c][i], 0.0};
}

// False when a section is not usable there (not finite, or a pole beyond the margin).
bool evaluateState(const GroupFit& f, GroupState& st) noexcept {
  for (int s = 0; s < f.g->slots; ++s) {
    const Shape& sh = f.shape[s];
    const double* x = st.x + f.offset[s];
    Rational& r = st.design[s];
    iir::evaluateShape(sh, x, r.num, r.den);
    if (!usable(r)) return false;
    for (int i = 0; i < f.d->count; ++i) {
      Complex n = f.fixedNum[s][i];
      Complex m = f.fixedDen[s][i];
      for (int k = 0; k < sh.unknowns; ++k) {
        n = n + x[k] * f.basisNum[s][k][i];
        m = m + x[k] * f.basisDen[s][k][i];
      }
      const Complex inv = Complex{1.0, 0.0} / m;
      st.inverseDen[s][i] = inv;
      st.values[s][i] = n * inv;
    }
  }
  for (int c = 0; c < f.g->combinations; ++c) {
    const bool magnitudeOnly = f.g->combination[c].magnitudeOnly;
    for (int i = 0; i < f.d->count; ++i) {
      const Complex h = combine(f.g->combination[c], st.values, i);
      st.combined[c][i] = h;
      st.combinedMagnitude[c][i] = magnitudeOnly ? iir::magnitude(h) : 0.0;
    }
  }
  return true;
}

// Sum of squared weighted deviations over every combination and point; the largest one in *worst.
double cost(const GroupFit& f, const GroupState& st, double* worst) noexcept {
  double sum = 0.0;
  double most = 0.0;
  for (int c = 0; c < f.g->combinations; ++c) {
    for (int i = 0; i < f.d->count; ++i) {
      const Complex e = deviation(f, st, c, i);
      const double w = f.weight[c][i];
      const double m = (e.re * e.re + e.im * e.im) * (w * w);
      sum = sum + m;
      if (!(m <= most)) most = m;
    }
  }
  if (worst != nullptr) *worst = iir::squareRoot(most);
  return sum;
}

// Normal equations of the Gauss-Newton step at st: jtj (parameters^2, row-major) and jtr.
void normalEquations(const GroupFit& f, const GroupState& st, double* jtj, double* jtr) noexcept {
  const int p = f.parameters;
  for (int k = 0; k < p * p; ++k) jtj[k] = 0.0;
  for (int k = 0; k < p; ++k) jtr[k] = 0.0;
  for (int c = 0; c < f.g->combinations; ++c) {
    const Combination& comb = f.g->combination[c];
    for (int i = 0; i < f.d->count; ++i) {
      const double w = f.weight[c][i];
      const Complex r = w * deviation(f, st, c, i);
      // A magnitude moves by the real part of conj(h) / |h| times the change of h.
      Complex toMagnitude{1.0, 0.0};
      if (comb.magnitudeOnly) {
        const Complex h = st.combined[c][i];
        const double m = st.combinedMagnitude[c][i];
        toMagnitude = m > 0.0 ? Complex{h.re / m, -h.im / m} : Complex{0.0, 0.0};
      }
      Complex jac[kMaxParameters];
      Complex slope[kMaxSlots];
      derivatives(comb, st.values, i, f.g->slots, slope);
      for (int s = 0; s < f.g->slots; ++s) {
        if (f.shape[s].unknowns == 0) continue;
        // d section / d x_k = (N_k - section D_k) / D, times d combination / d section, weighted.
        const Complex dy = w * (slope[s] * st.inverseDen[s][i]);
        const Complex x = st.values[s][i];
        for (int k = 0; k < f.shape[s].unknowns; ++k) {
          const Complex j = dy * (f.basisNum[s][k][i] - x * f.basisDen[s][k][i]);
          jac[f.offset[s] + k] = comb.magnitudeOnly ? Complex{(toMagnitude * j).re, 0.0} : j;
        }
      }
      if (comb.magnitudeOnly) {
        // Real residual and Jacobian row.
        for (int a = 0; a < p; ++a) {
          const double ja = jac[a].re;
          jtr[a] = jtr[a] + ja * r.re;
          double* row = jtj + a * p;
          for (int b = 0; b <= a; ++b) row[b] = row[b] + ja * jac[b].re;
        }
      } else {
        for (int a = 0; a < p; ++a) {
          jtr[a] = jtr[a] + (jac[a].re * r.re + jac[a].im * r.im);
          double* row = jtj + a * p;
          for (int b = 0; b <= a; ++b) row[b] = row[b] + (jac[a].re * jac[b].re + jac[a].im * jac[b].im);
        }
      }
    }
  }
  for (int a = 0; a < p; ++a) {
    for (int b = a + 1; b < p; ++b) jtj[a * p + b] = jtj[b * p + a];
  }
}

// Levenberg-Marquardt from st on the cost e (updated), every trial step kept stable.
void levenbergMarquardt(const GroupFit& f, GroupState& st, double& e) noexcept {
  const int p = f.parameters;
  double lambda = 1e-3;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    double jtj[kMaxParameters * kMaxParameters];
    double jtr[kMaxParameters];
    normalEquations(f, st, jtj, jtr);
    double largest = 0.0;  // the largest curvature, for even damping
    if (f.g->evenDamping) {
      for (int k = 0; k < p; ++k)
        if (jtj[k * p + k] > largest) largest = jtj[k * p + k];
    }
    bool accepted = false;
    double next = e;
    for (int attempt = 0; attempt < 6 && !accepted; ++attempt) {
      double a[kMaxParameters * kMaxParameters];
      double b[kMaxParameters];
      for (int k = 0; k < p * p; ++k) a[k] = jtj[k];
      for (int k = 0; k < p; ++k) {
        if (f.g->evenDamping) {
          a[k * p + k] = a[k * p + k] + lambda * largest + 1e-300;
        } else {
          a[k * p + k] = a[k * p + k] * (1.0 + lambda) + 1e-300;
        }
        b[k] = -jtr[k];
      }
      double step[kMaxParameters];
      GroupState trial;
      if (iir::solveLinear(a, b, p, step)) {
        for (int k = 0; k < p; ++k) trial.x[k] = st.x[k] + step[k];
        if (evaluateState(f, trial)) {
          next = cost(f, trial, nullptr);
          if (next < e) {
            st = trial;
            accepted = true;
            lambda = lambda / 3.0 > 1e-12 ? lambda / 3.0 : 1e-12;
            break;
          }
        }
      }
      lambda = lambda * 10.0;
    }
    if (!accepted) break;
    const double gain = (e - next) / e;
    e = next;
    if (gain < kConverged) break;
  }
}

// Fits all of the group's free coefficients at once to what its combinations should come to on the band:
// Levenberg-Marquardt on the weighted complex deviations, from the chosen candidates. Every step keeps
// every section stable; a group already within kGoodEnough everywhere is left as it is.
void designGroup(const RateDesign& d, Group& g) noexcept {
  if (d.count == 0) return;
  GroupFit f;
  f.d = &d;
  f.g = &g;
  f.parameters = 0;
  GroupState st;
  for (int s = 0; s < g.slots; ++s) {
    Shape& sh = f.shape[s];
    sh = shapeOf(g.kind[s], dcGainOf(g.cls[s]), g.design[s]);
    f.offset[s] = f.parameters;
    unknownsOf(g.kind[s], g.design[s], st.x + f.parameters);
    f.parameters += sh.unknowns;
    for (int i = 0; i < d.count; ++i) {
      const Complex z = d.zInv[i];
      f.fixedNum[s][i] = iir::evaluate(sh.fixedNumerator, z);
      f.fixedDen[s][i] = iir::evaluate(sh.fixedDenominator, z);
      for (int k = 0; k < sh.unknowns; ++k) {
        f.basisNum[s][k][i] = iir::evaluate(sh.numerator[k], z);
        f.basisDen[s][k][i] = iir::evaluate(sh.denominator[k], z);
      }
    }
  }
  {
    Values cls;
    for (int s = 0; s < g.slots; ++s) {
      for (int i = 0; i < d.count; ++i) cls[s][i] = at(g.cls[s], d.zInvNominal[i]);
    }
    const double top = g.topShare > 0.0 ? g.topShare : kTopShare;
    for (int c = 0; c < g.combinations; ++c) {
      double peak = 0.0;
      for (int i = 0; i < d.count; ++i) {
        f.want[c][i] = combine(g.combination[c], cls, i);
        const double m = iir::magnitude(f.want[c][i]);
        f.wantMagnitude[c][i] = m;
        if (m > peak) peak = m;
      }
      const double share0 = g.combination[c].floor > 0.0 ? g.combination[c].floor : kErrorFloor;
      const double floor = share0 * peak > 0.0 ? share0 * peak : 1.0;
      for (int i = 0; i < d.count; ++i) {
        const double m = iir::magnitude(f.want[c][i]);
        const double share = d.frequency[i] > kStrictTop ? top : 1.0;
        f.weight[c][i] = share / (m > floor ? m : floor);
      }
    }
  }
  if (!evaluateState(f, st)) return;
  double worst;
  double e = cost(f, st, &worst);
  if (!(worst > kGoodEnough)) return;

  levenbergMarquardt(f, st, e);
  for (int s = 0; s < g.slots; ++s) g.design[s] = st.design[s];
}

// ---- Carrying a class set over through its analog prototype.

Rational carry(const RateDesign& d, const FirstOrder& s, double anchor) noexcept {
  return rationalOf(iir::warp(s, iir::warpParameter(anchor, d.nominal, iir::limitFrequency(anchor, d.rate), d.rate)));
}

Rational carry(const RateDesign& d, const SecondOrder& s, double anchor) noexcept {
  return rationalOf(iir::warp(s, iir::warpParameter(anchor, d.nominal, iir::limitFrequency(anchor, d.rate), d.rate)));
}

// An all-pass-form section carried over: its numerator is scaled back to a z^-1 term of 1 (the form
// has no gain of its own; the warp moves it by a small fraction of a decibel at most).
Rational carryAllpassForm(const RateDesign& d, const FirstOrder& s, double anchor) noexcept {
  Rational r = carry(d, s, anchor);
  const double k = r.num.p1;
  r.num.p0 = r.num.p0 / k;
  r.num.p1 = 1.0;
  return r;
}

double poleAnchor(const RateDesign& d, const FirstOrder& s) noexcept { return iir::poleFrequency(s.c1, d.nominal); }
double resonanceAnchor(const RateDesign& d, const SecondOrder& s) noexcept {
  return iir::resonance(s.c1, s.c3, d.nominal).frequency;
}

Rational carryFirst(const RateDesign& d, const FirstOrder& s) noexcept { return carry(d, s, poleAnchor(d, s)); }
Rational carrySecond(const RateDesign& d, const SecondOrder& s) noexcept { return carry(d, s, resonanceAnchor(d, s)); }

// ---- Limits and rounding.

double clampPole(double p) noexcept {
  const double top = 1.0 - iir::kPoleMargin;
  return p > top ? top : (p < -top ? -top : p);
}

// Scales both poles of 1 - c1 z^-1 - c3 z^-2 toward the origin until they keep the margin.
void limitPoles(double& c1, double& c3) noexcept {
  const double r = iir::poleRadius(c1, c3);
  const double top = 1.0 - iir::kPoleMargin;
  if (!(r > top)) return;
  const double k = top / r;
  c1 = c1 * k;
  c3 = c3 * (k * k);
}

FirstOrderCoeffs roundFirstOrder(const Rational& r, Kind kind) noexcept {
  FirstOrderCoeffs c;
  c.c1 = iir::toFloat(clampPole(-r.den.p1));
  c.c0 = iir::toFloat(r.num.p0);
  c.c2 = kind == Kind::kHighpass1 ? -c.c0 : iir::toFloat(r.num.p1);
  return c;
}

AllpassCoeffs roundAllpass(const Rational& r) noexcept {
  return {iir::toFloat(r.num.p0 / r.num.p1), iir::toFloat(clampPole(-r.den.p1))};
}

LowpassCoeffs roundHalfGain(const Rational& r) noexcept {
  const double p = -r.den.p1;
  if (p > 1.0 - iir::kPoleMargin) {
    // Beyond the margin the pole is held there and g follows it, so the gain at 0 Hz stays 1.
    const float held = iir::toFloat(1.0 - iir::kPoleMargin);
    return {iir::toFloat((1.0 - static_cast<double>(held)) * 0.5), held};
  }
  return {iir::toFloat(r.num.p0), iir::toFloat(clampPole(p))};
}

// Rounds a second-order section. With both poles close to z = 1 (or z = -1) the response near there hangs
// on the small distance 1 - c1 - c3 (or 1 + c1 - c3), which rounding c1 and c3 apart can move by a few
// per cent; then c3 is rounded so that this distance is the designed one, given the rounded c1, and at
// least kLeastDistance: a pole pair closer than that to z = +-1 is beyond what floats near 1 can hold
// (the lowest corner such a section can have at rates of many megahertz). A low-pass also keeps its gain
// at 0 Hz through the rounding of the poles.
BiquadCoeffs roundSecondOrder(const Rational& r, Kind kind) noexcept {
  SecondOrder s = secondOrderOf(r);
  limitPoles(s.c1, s.c3);
  const float c1 = iir::toFloat(s.c1);
  double towardOne = (1.0 - s.c1) - s.c3;
  double towardMinusOne = (1.0 + s.c1) - s.c3;
  float c3;
  if (towardOne < kCloseToUnitCircle) {
    if (towardOne < kLeastDistance) towardOne = kLeastDistance;
    c3 = iir::toFloat((1.0 - static_cast<double>(c1)) - towardOne);
  } else if (towardMinusOne < kCloseToUnitCircle) {
    if (towardMinusOne < kLeastDistance) towardMinusOne = kLeastDistance;
    c3 = iir::toFloat((1.0 + static_cast<double>(c1)) - towardMinusOne);
  } else {
    c3 = iir::toFloat(s.c3);
  }
  BiquadCoeffs c;
  c.c1 = c1;
  c.c3 = c3;
  switch (kind) {
    case Kind::kHighpass2:
      c.c0 = iir::toFloat(s.c0);
      c.c2 = -2.0f * c.c0;
      c.c4 = c.c0;
      break;
    case Kind::kLowpass2: {
      const double rounded = (1.0 - static_cast<double>(c1)) - static_cast<double>(c3);
      c.c0 = iir::toFloat(towardOne > 0.0 ? s.c0 * (rounded / towardOne) : s.c0);
      c.c2 = 2.0f * c.c0;
      c.c4 = c.c0;
      break;
    }
    case Kind::kBandpass2:
      c.c0 = iir::toFloat(s.c0);
      c.c2 = 0.0f;
      c.c4 = -c.c0;
      break;
    default:
      c.c0 = iir::toFloat(s.c0);
      c.c2 = iir::toFloat(s.c2);
      c.c4 = iir::toFloat(s.c4);
      break;
  }
  return c;
}

// ---- Stated designs at the new rate.

Rational presenceAt(double fs) noexcept {
  const double w1 = 2.0 * iir::kPi * kPresenceCorner1;
  const double w2 = 2.0 * iir::kPi * kPresenceCorner2;
  const double t = 2.0 * fs;
  const double c0 = (t * t) / ((t + w1) * (t + w2));
  const double p1 = (t - w1) / (t + w1);
  const double p2 = (t - w2) / (t + w2);
  return rationalOf(SecondOrder{c0, p1 + p2, -2.0 * c0, -(p1 * p2), c0});
}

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

void prepareRateDesign(double rate, RateClass rc, double passband, RateDesign& d) noexcept {
  if (!(rate >= 1.0)) rate = 1.0;  // a rate of 0 Hz (or none) is designed as 1 Hz
  d.rate = rate;
  d.rateClass = rc;
  d.nominal = static_cast<double>(nominalRate(rc));
  const double lower = rate < d.nominal ? rate : d.nominal;
  double top = kBandShare * 0.5 * lower;
  if (top > kBandCeiling) top = kBandCeiling;
  if (top > passband) top = passband;
  d.bandTop = top;
  d.count = 0;
  if (!(top >= 2.0 * kBandBottom)) return;
  // Points spaced evenly in log(f + kGridBend): logarithmic at low frequencies, closer to even spacing
  // toward the top, where the sections of the two rates part most.
  const double lo = kBandBottom + kGridBend;
  const double step =
      iir::exponential(iir::logarithm((top + kGridBend) / lo) / static_cast<double>(kMaxBandPoints - 1));
  double g = lo;
  for (int i = 0; i < kMaxBandPoints; ++i) {
    d.frequency[i] = i == kMaxBandPoints - 1 ? top : g - kGridBend;
    d.zInv[i] = iir::unitDelay(d.frequency[i], rate);
    d.zInvNominal[i] = iir::unitDelay(d.frequency[i], d.nominal);
    g = g * step;
  }
  d.count = kMaxBandPoints;
}

namespace {

// Slot `slot` of a shaper's fit group: stage `stage` of the class, carried over to the rate.
void addShaperStage(const RateDesign& d, Group& g, int slot, int stage, Kind kind) noexcept {
  const FirstOrder cls = iir::fromCoeffs(shaping::classTable(d.rateClass).stage[stage]);
  g.kind[slot] = kind;
  g.cls[slot] = rationalOf(cls);
  g.design[slot] = carryFirst(d, cls);
}

void designDifferenceShaper(const RateDesign& d, const ShelfTable& shelf, ShapingSets& out) noexcept {
  auto first = [&d](Group& g, int slot, int stage, Kind kind) { addShaperStage(d, g, slot, stage, kind); };
  // The difference shaper DS = F2 F0 + a F0 + b F1 F0 (speakers a = 0.5, b = 1.41; headphones 0.158,
  // 1.78), fitted in the outputs it reaches with the centre feed: for an L input without a centre input
  // (quad) L = 0.126 + 0.355 (1 + 0.5 shelf) + 0.63 DS and R = 0.355 (1 + 0.5 shelf) - 0.63 DS, with one
  // (5.1) L = 0.226 + 0.63 DS and R = 0.1 - 0.63 DS. The quad R output nearly cancels toward the top of
  // the band. F0 keeps its zero at 0 Hz (the shaper's only path there), F1 its gain at 0 Hz; F2 is a free
  // first-order section. The centre feed's shelf is the one designed for this rate.
  //
  // With headphone output those outputs need more than the three stages can give where the centre and
  // difference feeds nearly cancel: what is left there is mostly the part of the difference feed in
  // quadrature with the centre feed, so the output follows the shaper's phase, which first-order stages
  // shared with speaker output cannot hold together with its magnitude far from the nominal rate. The
  // headphone difference feed takes a second-order correction E (DS E), fitted with the stages; the class
  // tables have none. The fit starts from E = 1, where the gain at 0 Hz that E's shape keeps leaves two of
  // its four coefficients without effect: hence the even damping.
  Group diff{};
  diff.slots = 5;
  diff.evenDamping = true;
  first(diff, 0, 0, Kind::kHighpass1);
  first(diff, 1, 1, Kind::kLowpass1);
  first(diff, 2, 2, Kind::kFirst);
  diff.kind[3] = Kind::kFixed;
  diff.cls[3] = rationalOf(iir::fromCoeffs(boosts::shelfClassTable(d.rateClass).section));
  diff.design[3] = rationalOf(iir::fromCoeffs(shelf.section));
  const Rational identity{{1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  diff.kind[4] = Kind::kGeneral2;
  diff.cls[4] = identity;
  diff.design[4] = identity;
  const double mixes[2][2] = {{shaping::exact::kSpeakerBroadband, shaping::exact::kSpeakerLowBand},
                              {shaping::exact::kHeadphoneBroadband, shaping::exact::kHeadphoneLowBand}};
  diff.combinations = 8;
  for (int m = 0; m < 2; ++m) {
    const double a = mixes[m][0], b = mixes[m][1];
    const double centreShelf = kCenterGain * kCenterShelfLevel;
    for (int side = 0; side < 2; ++side) {
      const double g = side == 0 ? kDiffGain : -kDiffGain;  // L output, R output
      const double floor = side == 0 ? kErrorFloor : kNotchFloor;
      const double direct = side == 0 ? kFrontDirect : 0.0;
      // Speaker output (m = 0) runs the shaper alone, headphone output (m = 1) with E.
      const Term shaper[3] = {m == 0 ? product(g, 2, 0) : product(g, 2, 0, 4),
                              m == 0 ? product(g * a, 0) : product(g * a, 0, 4),
                              m == 0 ? product(g * b, 1, 0) : product(g * b, 1, 0, 4)};
      diff.combination[4 * m + side] = {
          5, {constant(direct + kCenterGain), product(centreShelf, 3), shaper[0], shaper[1], shaper[2]}, floor, true};
      diff.combination[4 * m + 2 + side] = {4, {constant(direct + kCenterFromSum), shaper[0], shaper[1], shaper[2]},
                                            floor, true};
    }
  }
  designGroup(d, diff);
  out.stage[0] = roundFirstOrder(diff.design[0], Kind::kHighpass1);
  out.stage[1] = roundFirstOrder(diff.design[1], Kind::kLowpass1);
  out.stage[2] = roundFirstOrder(diff.design[2], Kind::kFirst);

  out.headphoneCorrection = roundSecondOrder(diff.design[4], Kind::kGeneral2);
  const BiquadCoeffs& e = out.headphoneCorrection;
  out.headphoneCorrected = !(e.c0 == 1.0f && e.c1 == 0.0f && e.c2 == 0.0f && e.c3 == 0.0f && e.c4 == 0.0f);
}

void designSurroundShaper(const RateDesign& d, const PresenceTable& presence, ShapingSets& out) noexcept {
  auto first = [&d](Group& g, int slot, int stage, Kind kind) { addShaperStage(d, g, slot, stage, kind); };
  // The surround shaper 0.34 F5 + 0.665 F4 F3. Its first-order stages cannot follow the class's top band
  // (which the class's zeros at its own Nyquist frequency pull down) at rates far above the nominal one:
  // the band above 12 kHz, where the outputs may deviate twice as much, is weighted so that both parts
  // end near their bounds at 384 kHz. F4 and F5 are free first-order sections (their gains at 0 Hz and
  // zeros move with the fit); F3 keeps its zero at 0 Hz, where the shaper is 0.34 F5 alone.
  Group surround{};
  surround.topShare = 0.95;
  first(surround, 0, 3, Kind::kHighpass1);
  first(surround, 1, 4, Kind::kFirst);
  first(surround, 2, 5, Kind::kFirst);
  // The outputs it reaches on the front pair, each heard by its magnitude: on its own from Ls to R, and
  // against the direct part of Ls from Ls to L (1.6 (0.251 + 3.102 shaper) in the quad and 5.1
  // networks), both through the front pair's presence boost designed for this rate.
  surround.slots = 4;
  surround.kind[3] = Kind::kFixed;
  surround.cls[3] = rationalOf(iir::fromCoeffs(boosts::presenceClassTable(d.rateClass).section));
  surround.design[3] = rationalOf(iir::fromCoeffs(presence.section));
  const double p = kPresenceLevel;
  const double a = shaping::exact::kSurroundLowBand, b = shaping::exact::kSurroundTopBand;
  const double direct = network::exact::kSurroundDirect;
  // Ls reaches L through the surround difference and the surround sum (the layouts with surrounds).
  const double feed = layout_gains::kSurroundDiff + layout_gains::kSurroundSum;
  surround.combinations = 2;
  surround.combination[0] = {4, {product(a, 2), product(b, 1, 0), product(a * p, 2, 3), product(b * p, 1, 0, 3)},
                             kErrorFloor, true};
  surround.combination[1] = {6,
                             {constant(direct), product(direct * p, 3), product(feed * a, 2), product(feed * b, 1, 0),
                              product(feed * a * p, 2, 3), product(feed * b * p, 1, 0, 3)},
                             kErrorFloor, true};
  designGroup(d, surround);
  out.stage[3] = roundFirstOrder(surround.design[0], Kind::kHighpass1);
  out.stage[4] = roundFirstOrder(surround.design[1], Kind::kFirst);
  out.stage[5] = roundFirstOrder(surround.design[2], Kind::kFirst);
}

}  // namespace

void designShaping(const RateDesign& d, const PresenceTable& presence, const ShelfTable& shelf,
                   ShapingSets& out) noexcept {
  designDifferenceShaper(d, shelf, out);
  designSurroundShaper(d, presence, out);
}

void designCrossover(const RateDesign& d, CrossoverSets& out) noexcept {
  // Carried over at their resonance, which keeps their -3 dB points; a fit would only trade them for a
  // stop band that the zeros at the new Nyquist frequency hold down at low rates.
  const CrossoverSets& table = crossover::classTable(d.rateClass);
  for (int k = 0; k < kCrossoverPairCount; ++k) {
    out.lowpass[k] = roundSecondOrder(carrySecond(d, iir::fromCoeffs(table.lowpass[k])), Kind::kLowpass2);
    out.highpass[k] = roundSecondOrder(carrySecond(d, iir::fromCoeffs(table.highpass[k])), Kind::kHighpass2);
  }
  // Above the classes' rates the poles of these sections approach z = 1 (within 0.3 % at 176.4 kHz), and
  // rounding single-precision state words would move the response below the corner by up to a decibel at
  // 96 kHz and several from 176.4 kHz on; their state words are kept in double precision there.
  out.wideState = d.rate > kHighestTableRate;
}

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

void designPresence(const RateDesign& d, PresenceTable& out) noexcept {
  const SecondOrder table = iir::fromCoeffs(boosts::presenceClassTable(d.rateClass).section);
  Group g{};
  g.slots = 1;
  g.kind[0] = Kind::kHighpass2;
  g.cls[0] = rationalOf(table);
  const Rational candidates[2] = {presenceAt(d.rate), carry(d, table, kPresenceCorner2)};
  g.design[0] = chooseCandidate(d, g.cls[0], candidates, 2);
  g.combinations = 1;
  g.combination[0] = {2, {constant(1.0), product(kPresenceLevel, 0)}, kErrorFloor, true};  // the channel with its boost
  designGroup(d, g);
  out.section = roundSecondOrder(g.design[0], Kind::kHighpass2);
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

void designRateTables(double rate, RateClass rc, double passband, RateTables& out) noexcept {
  RateDesign d;
  prepareRateDesign(rate, rc, passband, d);
  forEachTable(out, [&d, &out](const char*, auto& table) { design(d, out, table); });
}

}  // namespace orla
