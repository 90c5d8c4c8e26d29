#include "blocks/iir_design.h"

#include <cmath>
#include <cstring>

namespace orla::iir {
namespace {

// pi/2 in two parts: the first has 33 significant bits, so n * kHalfPi1 is exact for |n| < 2^20.
constexpr double kHalfPi1 = 1.57079632673412561417e+00;
constexpr double kHalfPi1Tail = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// ln 2 in two parts: the first has 32 significant bits.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;

// Nearest integer of |t| < 2^62, halves away from zero.
int64_t nearest(double t) noexcept { return static_cast<int64_t>(t < 0.0 ? t - 0.5 : t + 0.5); }

// 2^k for -1022 <= k <= 1023, built from its bits.
double powerOfTwo(int64_t k) noexcept {
  const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// sin and cos of |r| <= pi/4 (a little more is harmless): Taylor polynomials in Horner form, truncated
// where the next term is below 1e-19.
double sineKernel(double r) noexcept {
  const double z = r * r;
  double acc = 1.0 / 355687428096000.0;   // r^17/17!
  acc = acc * z - 1.0 / 1307674368000.0;  // r^15/15!
  acc = acc * z + 1.0 / 6227020800.0;     // r^13/13!
  acc = acc * z - 1.0 / 39916800.0;       // r^11/11!
  acc = acc * z + 1.0 / 362880.0;         // r^9/9!
  acc = acc * z - 1.0 / 5040.0;           // r^7/7!
  acc = acc * z + 1.0 / 120.0;            // r^5/5!
  acc = acc * z - 1.0 / 6.0;              // r^3/3!
  return r + r * (z * acc);
}

double cosineKernel(double r) noexcept {
  // 1 - z acc with acc = (1 - cos r) / r^2.
  const double z = r * r;
  double acc = 1.0 / 6402373705728000.0;   // r^18/18!
  acc = acc * z - 1.0 / 20922789888000.0;  // r^16/16!
  acc = acc * z + 1.0 / 87178291200.0;     // r^14/14!
  acc = acc * z - 1.0 / 479001600.0;       // r^12/12!
  acc = acc * z + 1.0 / 3628800.0;         // r^10/10!
  acc = acc * z - 1.0 / 40320.0;           // r^8/8!
  acc = acc * z + 1.0 / 720.0;             // r^6/6!
  acc = acc * z - 1.0 / 24.0;              // r^4/4!
  acc = acc * z + 0.5;                     // r^2/2
  return 1.0 - z * acc;
}

// x = n pi/2 + r with |r| <= pi/4 (about); returns n mod 4.
int reduce(double x, double& r) noexcept {
  const int64_t n = nearest(x * kTwoOverPi);
  const double dn = static_cast<double>(n);
  r = (x - dn * kHalfPi1) - dn * kHalfPi1Tail;
  return static_cast<int>(n & 3);
}

void sineCosine(double x, double& s, double& c) noexcept {
  if (!(x > -1e15 && x < 1e15)) {  // NaN, infinite or beyond the reduction: no meaningful value
    s = c = x - x;
    return;
  }
  double r;
  const int q = reduce(x, r);
  const double sr = sineKernel(r);
  const double cr = cosineKernel(r);
  switch (q) {
    case 0:
      s = sr;
      c = cr;
      break;
    case 1:
      s = cr;
      c = -sr;
      break;
    case 2:
      s = -sr;
      c = -cr;
      break;
    default:
      s = -cr;
      c = sr;
      break;
  }
}

// atan(x) for |x| <= 0.125: x - x^3/3 + x^5/5 - ... to x^21/21.
double arctangentKernel(double x) noexcept {
  const double z = x * x;
  double acc = -1.0 / 21.0;
  acc = acc * z + 1.0 / 19.0;
  acc = acc * z - 1.0 / 17.0;
  acc = acc * z + 1.0 / 15.0;
  acc = acc * z - 1.0 / 13.0;
  acc = acc * z + 1.0 / 11.0;
  acc = acc * z - 1.0 / 9.0;
  acc = acc * z + 1.0 / 7.0;
  acc = acc * z - 1.0 / 5.0;
  acc = acc * z + 1.0 / 3.0;
  return x - x * (z * acc);
}

// 2 atanh(u) = log((1 + u) / (1 - u)) for |u| <= 0.172: 2 (u + u^3/3 + ... + u^25/25).
double doubleAtanh(double u) noexcept {
  const double z = u * u;
  double acc = 1.0 / 25.0;
  acc = acc * z + 1.0 / 23.0;
  acc = acc * z + 1.0 / 21.0;
  acc = acc * z + 1.0 / 19.0;
  acc = acc * z + 1.0 / 17.0;
  acc = acc * z + 1.0 / 15.0;
  acc = acc * z + 1.0 / 13.0;
  acc = acc * z + 1.0 / 11.0;
  acc = acc * z + 1.0 / 9.0;
  acc = acc * z + 1.0 / 7.0;
  acc = acc * z + 1.0 / 5.0;
  acc = acc * z + 1.0 / 3.0;
  return 2.0 * (u + u * (z * acc));
}

}  // namespace

double sine(double x) noexcept {
  double s, c;
  sineCosine(x, s, c);
  return s;
}

double cosine(double x) noexcept {
  double s, c;
  sineCosine(x, s, c);
  return c;
}

double tangent(double x) noexcept {
  double s, c;
  sineCosine(x, s, c);
  return s / c;
}

double arctangent(double x) noexcept {
  if (x != x) return x;
  const bool negative = x < 0.0;
  double t = negative ? -x : x;
  const bool inverted = t > 1.0;
  if (inverted) t = 1.0 / t;
  // atan(t) = 2 atan(t / (1 + sqrt(1 + t^2))): at most three halvings bring t <= 1 below 0.125.
  double scale = 1.0;
  while (t > 0.125) {
    t = t / (1.0 + squareRoot(1.0 + t * t));
    scale = scale * 2.0;
  }
  double a = scale * arctangentKernel(t);
  if (inverted) a = (kHalfPi1 - a) + kHalfPi1Tail;
  return negative ? -a : a;
}

double exponential(double x) noexcept {
  if (x != x) return x;
  if (x < -745.2) return 0.0;
  if (x > 709.78) return HUGE_VAL;
  const int64_t n = nearest(x * kInvLn2);
  const double dn = static_cast<double>(n);
  const double r = (x - dn * kLn2Hi) - dn * kLn2Lo;  // |r| <= 0.3466
  // e^r = 1 + r + r^2/2! + ... + r^14/14!
  double acc = 1.0 / 87178291200.0;
  acc = acc * r + 1.0 / 6227020800.0;
  acc = acc * r + 1.0 / 479001600.0;
  acc = acc * r + 1.0 / 39916800.0;
  acc = acc * r + 1.0 / 3628800.0;
  acc = acc * r + 1.0 / 362880.0;
  acc = acc * r + 1.0 / 40320.0;
  acc = acc * r + 1.0 / 5040.0;
  acc = acc * r + 1.0 / 720.0;
  acc = acc * r + 1.0 / 120.0;
  acc = acc * r + 1.0 / 24.0;
  acc = acc * r + 1.0 / 6.0;
  acc = acc * r + 0.5;
  const double e = 1.0 + (r + r * (r * acc));
  // Scale by 2^n in at most two exact steps; only a result in the subnormal range rounds.
  if (n > 1023) return e * powerOfTwo(1023) * powerOfTwo(n - 1023);
  if (n < -1022) return e * powerOfTwo(-1022) * powerOfTwo(n + 1022 < -1022 ? -1022 : n + 1022);
  return e * powerOfTwo(n);
}

double exponentialMinusOne(double x) noexcept {
  if (x > 0.25 || x < -0.25) return exponential(x) - 1.0;
  // x (1 + x/2 (1 + x/3 (1 + ... (1 + x/17)))), each factor close to 1.
  double acc = 1.0;
  for (int k = 17; k >= 2; --k) acc = 1.0 + x / static_cast<double>(k) * acc;
  return x * acc;
}

double logarithm(double x) noexcept {
  if (!(x > 0.0)) return x == 0.0 ? -HUGE_VAL : (x - x) / (x - x);
  if (x == HUGE_VAL) return x;
  // x = m 2^e with m in [sqrt(1/2), sqrt(2)).
  double m = x;
  int64_t e = 0;
  if (m < 2.2250738585072014e-308) {  // subnormal: make it normal first
    m = m * powerOfTwo(54);
    e = -54;
  }
  uint64_t bits;
  std::memcpy(&bits, &m, sizeof bits);
  e += static_cast<int64_t>((bits >> 52) & 0x7ff) - 1023;
  bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;  // m in [1, 2)
  std::memcpy(&m, &bits, sizeof m);
  if (m > 1.4142135623730951) {
    m = m * 0.5;
    e += 1;
  }
  const double u = (m - 1.0) / (m + 1.0);
  const double de = static_cast<double>(e);
  return (de * kLn2Hi + doubleAtanh(u)) + de * kLn2Lo;
}

double logarithmOnePlus(double x) noexcept {
  if (x > 0.25 || x < -0.25) return logarithm(1.0 + x);
  return doubleAtanh(x / (2.0 + x));  // u = x / (2 + x) keeps every bit of a small x
}

double squareRoot(double x) noexcept { return x > 0.0 ? std::sqrt(x) : 0.0; }

double magnitude(Complex a) noexcept { return squareRoot(a.re * a.re + a.im * a.im); }

Complex unitDelay(double f, double fs) noexcept {
  double s, c;
  sineCosine(2.0 * kPi * f / fs, s, c);
  return {c, -s};
}

FirstOrder fromCoeffs(const FirstOrderCoeffs& c) noexcept { return {c.c0, c.c1, c.c2}; }
FirstOrder fromCoeffs(const LowpassCoeffs& c) noexcept { return {c.g, c.p, c.g}; }
FirstOrder fromCoeffs(const AllpassCoeffs& c) noexcept { return {c.c0, c.c1, 1.0}; }
SecondOrder fromCoeffs(const BiquadCoeffs& c) noexcept { return {c.c0, c.c1, c.c2, c.c3, c.c4}; }
SecondOrder fromCoeffs(const ResonatorCoeffs& c) noexcept { return {c.g, c.p1, 0.0, c.p2, -static_cast<double>(c.g)}; }

Complex response(const FirstOrder& s, Complex zInv) noexcept {
  const Complex one{1.0, 0.0};
  return (Complex{s.c0, 0.0} + s.c2 * zInv) / (one - s.c1 * zInv);
}

Complex response(const SecondOrder& s, Complex zInv) noexcept {
  const Complex z2 = zInv * zInv;
  const Complex num = (Complex{s.c0, 0.0} + s.c2 * zInv) + s.c4 * z2;
  const Complex den = (Complex{1.0, 0.0} - s.c1 * zInv) - s.c3 * z2;
  return num / den;
}

double limitFrequency(double f, double fs) noexcept {
  const double top = kTopFraction * fs;
  if (!(f > 0.0)) return 0.0;
  return f < top ? f : top;
}

double prewarp(double f, double fs) noexcept { return tangent(kPi * f / fs); }

FirstOrder firstOrderHighpass(double f, double fs) noexcept {
  const double k = prewarp(f, fs);
  const double c0 = 1.0 / (1.0 + k);
  return {c0, (1.0 - k) / (1.0 + k), -c0};
}

FirstOrder firstOrderLowpass(double f, double fs) noexcept {
  const double k = prewarp(f, fs);
  const double c0 = k / (1.0 + k);
  return {c0, (1.0 - k) / (1.0 + k), c0};
}

double poleFrequency(double p, double fs) noexcept { return fs / kPi * arctangent((1.0 - p) / (1.0 + p)); }

Resonance resonance(double c1, double c3, double fs) noexcept {
  const double k = squareRoot(((1.0 - c1) - c3) / ((1.0 + c1) - c3));
  return {fs / kPi * arctangent(k), k * ((1.0 + c1) - c3) / (2.0 * (1.0 + c3))};
}

double warpParameter(double anchorFrom, double from, double anchorTo, double to) noexcept {
  const double rho = prewarp(anchorFrom, from) / prewarp(anchorTo, to);
  return (rho - 1.0) / (rho + 1.0);
}

FirstOrder warp(const FirstOrder& s, double a) noexcept {
  const double d = 1.0 + a * s.c1;
  return {(s.c0 - a * s.c2) / d, (s.c1 + a) / d, (s.c2 - a * s.c0) / d};
}

SecondOrder warp(const SecondOrder& s, double a) noexcept {
  const double aa = a * a;
  const double d0 = (1.0 + s.c1 * a) - s.c3 * aa;
  const double d1 = (-2.0 * a - s.c1 * (1.0 + aa)) + 2.0 * a * s.c3;
  const double d2 = (aa + s.c1 * a) - s.c3;
  const double n0 = (s.c0 - s.c2 * a) + s.c4 * aa;
  const double n1 = (-2.0 * a * s.c0 + s.c2 * (1.0 + aa)) - 2.0 * a * s.c4;
  const double n2 = (s.c0 * aa - s.c2 * a) + s.c4;
  return {n0 / d0, -d1 / d0, n1 / d0, -d2 / d0, n2 / d0};
}

Complex evaluate(const Poly& p, Complex zInv) noexcept {
  return (Complex{p.p0, 0.0} + p.p1 * zInv) + p.p2 * (zInv * zInv);
}

void evaluateShape(const Shape& shape, const double* x, Poly& numerator, Poly& denominator) noexcept {
  numerator = shape.fixedNumerator;
  denominator = shape.fixedDenominator;
  for (int k = 0; k < shape.unknowns; ++k) {
    numerator.p0 = numerator.p0 + x[k] * shape.numerator[k].p0;
    numerator.p1 = numerator.p1 + x[k] * shape.numerator[k].p1;
    numerator.p2 = numerator.p2 + x[k] * shape.numerator[k].p2;
    denominator.p0 = denominator.p0 + x[k] * shape.denominator[k].p0;
    denominator.p1 = denominator.p1 + x[k] * shape.denominator[k].p1;
    denominator.p2 = denominator.p2 + x[k] * shape.denominator[k].p2;
  }
}

bool solveLinear(double* a, double* b, int n, double* x) noexcept {
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    double best = a[k * n + k] < 0.0 ? -a[k * n + k] : a[k * n + k];
    for (int i = k + 1; i < n; ++i) {
      const double v = a[i * n + k] < 0.0 ? -a[i * n + k] : a[i * n + k];
      if (v > best) {
        best = v;
        pivot = i;
      }
    }
    if (!(best > 0.0)) return false;
    if (pivot != k) {
      for (int j = 0; j < n; ++j) {
        const double t = a[k * n + j];
        a[k * n + j] = a[pivot * n + j];
        a[pivot * n + j] = t;
      }
      const double t = b[k];
      b[k] = b[pivot];
      b[pivot] = t;
    }
    for (int i = k + 1; i < n; ++i) {
      const double f = a[i * n + k] / a[k * n + k];
      for (int j = k; j < n; ++j) a[i * n + j] = a[i * n + j] - f * a[k * n + j];
      b[i] = b[i] - f * b[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    double s = b[k];
    for (int j = k + 1; j < n; ++j) s = s - a[k * n + j] * x[j];
    x[k] = s / a[k * n + k];
  }
  for (int k = 0; k < n; ++k) {
    if (!(x[k] - x[k] == 0.0)) return false;
  }
  return true;
}

double poleRadius(double c1, double c3) noexcept {
  const double disc = c1 * c1 + 4.0 * c3;
  if (disc < 0.0) return squareRoot(-c3);
  const double r = squareRoot(disc);
  const double a = (c1 + r) * 0.5;
  const double b = (c1 - r) * 0.5;
  const double ma = a < 0.0 ? -a : a;
  const double mb = b < 0.0 ? -b : b;
  return ma > mb ? ma : mb;
}

float toFloat(double v) noexcept { return static_cast<float>(v); }

}  // namespace orla::iir
