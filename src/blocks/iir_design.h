// Double-precision design of the recursive sections at any sample rate.
//
// - Elementary functions built from IEEE double arithmetic alone (no library calls apart from the
//   correctly rounded square root), so that a design comes out bit for bit the same on every platform
//   that computes in IEEE double precision without fused multiply-add.
// - The complex response of every section kind.
// - The rate change of a section through its analog prototype: the bilinear transform undone at one rate
//   and redone at another, each prewarped at an anchor frequency (a first-order all-pass substitution of
//   z^-1, which keeps a stable section stable).
// - Section shapes linear in their free coefficients, and a small linear solver, for the fits of
//   iir_fit.
// - The limits every designed set keeps: no corner or centre above kTopFraction of the rate, no pole
//   closer to the unit circle than kPoleMargin, and one rounding to float at the end.
//
// Nothing here allocates, throws or keeps state; everything runs at configuration time.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"

namespace orla::iir {

constexpr double kPi = 3.14159265358979323846;

// ---- Elementary functions, accurate to a few units in the last place of a double.

/// Accurate for |x| below about 1e6 (Cody-Waite reduction by pi/2); NaN beyond 1e15.
double sine(double x) noexcept;
double cosine(double x) noexcept;
double tangent(double x) noexcept;
double arctangent(double x) noexcept;
/// 0 below -745, +infinity above 709.8.
double exponential(double x) noexcept;
/// exp(x) - 1 without cancellation for small x.
double exponentialMinusOne(double x) noexcept;
/// log(1 + x) for x > -1, without cancellation for small x.
double logarithmOnePlus(double x) noexcept;
/// Natural logarithm for x > 0.
double logarithm(double x) noexcept;
double squareRoot(double x) noexcept;

// ---- Complex numbers.

struct Complex {
  double re, im;
};
inline Complex operator+(Complex a, Complex b) noexcept { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(Complex a, Complex b) noexcept { return {a.re - b.re, a.im - b.im}; }
inline Complex operator*(Complex a, Complex b) noexcept {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex operator*(double k, Complex a) noexcept { return {k * a.re, k * a.im}; }
inline Complex operator/(Complex a, Complex b) noexcept {
  const double k = 1.0 / (b.re * b.re + b.im * b.im);
  return {(a.re * b.re + a.im * b.im) * k, (a.im * b.re - a.re * b.im) * k};
}
double magnitude(Complex a) noexcept;

/// z^-1 on the unit circle at frequency f of rate fs: exp(-j 2 pi f / fs).
Complex unitDelay(double f, double fs) noexcept;

// ---- Sections in double precision, in the engine's storage order and sign convention.

/// (c0 + c2 z^-1) / (1 - c1 z^-1).
struct FirstOrder {
  double c0, c1, c2;
};
/// (c0 + c2 z^-1 + c4 z^-2) / (1 - c1 z^-1 - c3 z^-2).
struct SecondOrder {
  double c0, c1, c2, c3, c4;
};

FirstOrder fromCoeffs(const FirstOrderCoeffs& c) noexcept;
FirstOrder fromCoeffs(const LowpassCoeffs& c) noexcept;
FirstOrder fromCoeffs(const AllpassCoeffs& c) noexcept;
SecondOrder fromCoeffs(const BiquadCoeffs& c) noexcept;
SecondOrder fromCoeffs(const ResonatorCoeffs& c) noexcept;

/// Response at the point zInv = z^-1.
Complex response(const FirstOrder& s, Complex zInv) noexcept;
Complex response(const SecondOrder& s, Complex zInv) noexcept;

// ---- Frequencies and prototypes.

/// The highest corner or centre frequency a design uses, as a fraction of the sample rate. It lies above
/// the band the responses are matched on (up to 0.4 of the rate), so a corner that no longer fits still
/// shapes that band as a rising or falling edge; the prewarp factor there is tan(0.45 pi) = 6.3, which
/// keeps a first-order pole at |p| <= 0.73, well away from z = -1.
constexpr double kTopFraction = 0.45;
/// The least distance of a designed pole from the unit circle (2^-14).
constexpr double kPoleMargin = 1.0 / 16384.0;

/// f limited to kTopFraction * fs (and to 0 from below).
double limitFrequency(double f, double fs) noexcept;
/// tan(pi f / fs) for f already limited: the bilinear prewarp factor of a corner at f.
double prewarp(double f, double fs) noexcept;

/// First-order high-pass and low-pass with corner f (prewarped bilinear), unity pass-band gain.
FirstOrder firstOrderHighpass(double f, double fs) noexcept;
FirstOrder firstOrderLowpass(double f, double fs) noexcept;
/// Frequency of the real pole p of a first-order bilinear section at rate fs (negative for p > 1).
double poleFrequency(double p, double fs) noexcept;

/// The bilinear-invariant frequency and quality of a second-order denominator 1 - c1 z^-1 - c3 z^-2 with
/// complex poles: the analog prototype's natural frequency (mapped back through the prewarp) and Q.
struct Resonance {
  double frequency, q;
};
Resonance resonance(double c1, double c3, double fs) noexcept;

// ---- Rate change through the analog prototype.

/// The all-pass substitution z^-1 -> (z^-1 - a) / (1 - a z^-1) that carries a section from rate `from`
/// to rate `to` with the anchor `anchorFrom` (at `from`) landing on `anchorTo` (at `to`); returns a.
double warpParameter(double anchorFrom, double from, double anchorTo, double to) noexcept;
FirstOrder warp(const FirstOrder& s, double a) noexcept;
SecondOrder warp(const SecondOrder& s, double a) noexcept;

// ---- Section shapes for fitting.

constexpr int kMaxUnknowns = 4;

/// A numerator or denominator polynomial p0 + p1 z^-1 + p2 z^-2.
struct Poly {
  double p0, p1, p2;
};
Complex evaluate(const Poly& p, Complex zInv) noexcept;

/// A section shape that a fit may move: numerator and denominator are fixed + sum_k x_k * basis[k], so
/// each is linear in the unknowns x.
struct Shape {
  int unknowns;
  Poly fixedNumerator, fixedDenominator;
  Poly numerator[kMaxUnknowns];
  Poly denominator[kMaxUnknowns];
};
/// The numerator and denominator of a shape at the unknowns x.
void evaluateShape(const Shape& shape, const double* x, Poly& numerator, Poly& denominator) noexcept;

/// Solves the n x n system a x = b (row-major a, n <= 16) by elimination with partial pivoting; a and b
/// are overwritten. Returns false for a singular system.
bool solveLinear(double* a, double* b, int n, double* x) noexcept;

// ---- Stability and rounding.

/// Largest pole radius of 1 - c1 z^-1 - c3 z^-2.
double poleRadius(double c1, double c3) noexcept;

/// One rounding to float of each coefficient.
float toFloat(double v) noexcept;

}  // namespace orla::iir
