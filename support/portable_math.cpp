// Elementary functions from IEEE double arithmetic alone: see portable_math.h.
#include "portable_math.h"

#include <cstdint>
#include <cstring>

namespace orla::support::portable {
namespace {

// pi/2 in two parts, the first with trailing zero bits so that n times it is exact for the n used here.
constexpr double kHalfPiHigh = 1.57079632673412561417e+00;
constexpr double kHalfPiLow = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// ln 2 in two parts in the same way, and ln 10 in two.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kLn10High = 2.302585092994045901e+00;
constexpr double kLn10Low = -2.1707562233822494e-16;

double nearest(double x) noexcept { return static_cast<double>(static_cast<int64_t>(x < 0.0 ? x - 0.5 : x + 0.5)); }

// sin r and cos r for |r| <= pi/4: Taylor polynomials in Horner form, the last term below 1e-19.
double sineKernel(double r) noexcept {
  const double z = r * r;
  // sin r = r - r^3/3! + r^5/5! - ... to r^17/17!.
  double s = 1.0 / 355687428096000.0;
  s = -1.0 / 1307674368000.0 + z * s;
  s = 1.0 / 6227020800.0 + z * s;
  s = -1.0 / 39916800.0 + z * s;
  s = 1.0 / 362880.0 + z * s;
  s = -1.0 / 5040.0 + z * s;
  s = 1.0 / 120.0 + z * s;
  s = -1.0 / 6.0 + z * s;
  return r + r * (z * s);
}

double cosineKernel(double r) noexcept {
  const double z = r * r;
  // cos r = 1 - r^2/2! + r^4/4! - ... to r^18/18!.
  double c = -1.0 / 6402373705728000.0;
  c = 1.0 / 20922789888000.0 + z * c;
  c = -1.0 / 87178291200.0 + z * c;
  c = 1.0 / 479001600.0 + z * c;
  c = -1.0 / 3628800.0 + z * c;
  c = 1.0 / 40320.0 + z * c;
  c = -1.0 / 720.0 + z * c;
  c = 1.0 / 24.0 + z * c;
  const double half = 0.5 * z;
  return (1.0 - half) + ((1.0 - (1.0 - half)) - half + z * (z * c));
}

// 2^k for -1022 <= k <= 1023.
double powerOfTwo(int64_t k) noexcept {
  const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
  double out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

// e^(high + low), low a small correction of high.
double exponential(double high, double low) noexcept {
  const double n = nearest(high * kInvLn2);
  const double r = (high - n * kLn2High) - n * kLn2Low + low;  // |r| <= about 0.35
  // e^r = 1 + r + r^2/2! + ... to r^15/15!.
  double p = 1.0 / 1307674368000.0;
  p = 1.0 / 87178291200.0 + r * p;
  p = 1.0 / 6227020800.0 + r * p;
  p = 1.0 / 479001600.0 + r * p;
  p = 1.0 / 39916800.0 + r * p;
  p = 1.0 / 3628800.0 + r * p;
  p = 1.0 / 362880.0 + r * p;
  p = 1.0 / 40320.0 + r * p;
  p = 1.0 / 5040.0 + r * p;
  p = 1.0 / 720.0 + r * p;
  p = 1.0 / 120.0 + r * p;
  p = 1.0 / 24.0 + r * p;
  p = 1.0 / 6.0 + r * p;
  p = 0.5 + r * p;
  const double e = 1.0 + (r + r * (r * p));
  const int64_t k = static_cast<int64_t>(n);
  if (k > 1023) return e * powerOfTwo(1023) * powerOfTwo(k - 1023);
  if (k < -1022) return e * powerOfTwo(-1022) * powerOfTwo(k + 1022 < -1022 ? -1022 : k + 1022);
  return e * powerOfTwo(k);
}

}  // namespace

void sineCosine(double x, double& sine, double& cosine) noexcept {
  const double n = nearest(x * kTwoOverPi);
  const double r = (x - n * kHalfPiHigh) - n * kHalfPiLow;
  const double s = sineKernel(r);
  const double c = cosineKernel(r);
  switch (static_cast<int64_t>(n) & 3) {
    case 0: sine = s; cosine = c; break;
    case 1: sine = c; cosine = -s; break;
    case 2: sine = -s; cosine = -c; break;
    default: sine = -c; cosine = s; break;
  }
}

double powerOfTen(double x) noexcept {
  // x ln 10 with ln 10 in two parts: the low part restores what rounding ln 10 to a double lost.
  const double high = x * kLn10High;
  return exponential(high, x * kLn10Low);
}

}  // namespace orla::support::portable
