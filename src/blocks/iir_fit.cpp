#include "blocks/iir_fit.h"

#include <cmath>

namespace orla::iir {
namespace {

constexpr double kBandBottom = 20.0;      // Hz
constexpr double kBandShare = 0.8;        // of the lower of the two Nyquist limits
constexpr double kBandCeiling = 16000.0;  // Hz
constexpr double kGridBend = 400.0;       // Hz, see prepareRateDesign
constexpr double kStrictTop = 12000.0;    // above this the outputs may deviate twice as much
constexpr double kTopShare = 0.75;        // weight of deviations above kStrictTop

// ---- Choosing and fitting.

constexpr double kAsGood = 1e-7;      // a closed form this close to the best candidate is taken
constexpr double kGoodEnough = 5e-3;  // below this weighted deviation (about 0.04 dB) nothing is fitted
constexpr int kIterations = 15;
constexpr double kConverged = 1e-4;

// Poles nearer than this to z = 1 or z = -1 (in 1 -+ c1 - c3) are rounded as a pair.
constexpr double kCloseToUnitCircle = 1.0 / 16.0;
constexpr double kLeastDistance = 1.0 / 4194304.0;  // 2^-22: four steps of the float grid below 1

SecondOrder secondOrderOf(const Rational& r) noexcept { return {r.num.p0, -r.den.p1, r.num.p1, -r.den.p2, r.num.p2}; }

bool finite(double v) noexcept { return v - v == 0.0; }
bool finite(const Poly& p) noexcept { return finite(p.p0) && finite(p.p1) && finite(p.p2); }
bool usable(const Rational& r) noexcept {
  return finite(r.num) && finite(r.den) && iir::poleRadius(-r.den.p1, -r.den.p2) <= 1.0 - iir::kPoleMargin;
}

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

constexpr int kMaxParameters = kMaxSlots * iir::kMaxUnknowns;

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

// Scales both poles of 1 - c1 z^-1 - c3 z^-2 toward the origin until they keep the margin.
void limitPoles(double& c1, double& c3) noexcept {
  const double r = iir::poleRadius(c1, c3);
  const double top = 1.0 - iir::kPoleMargin;
  if (!(r > top)) return;
  const double k = top / r;
  c1 = c1 * k;
  c3 = c3 * (k * k);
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

double dcGainOf(const Rational& r) noexcept {
  return ((r.num.p0 + r.num.p1) + r.num.p2) / ((r.den.p0 + r.den.p1) + r.den.p2);
}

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

}  // namespace orla::iir
