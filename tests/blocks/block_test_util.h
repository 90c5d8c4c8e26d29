// Small helpers shared by the block tests: float distance in units in the last place, and the magnitude
// response of a resonator section.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

#include "block_reference.h"
#include "blocks/filter_sections.h"
#include "blocks/rate_class.h"

namespace orla::testutil {

/// The three rate classes in index order, and their nominal rates in Hz.
constexpr RateClass kClasses[kRateClassCount] = {RateClass::k32000, RateClass::k44100, RateClass::k48000};
constexpr double kNominalRate[kRateClassCount] = {32000.0, 44100.0, 48000.0};

inline int64_t ulpDistance(float a, float b) {
  auto key = [](float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i < 0 ? int64_t{INT32_MIN} - i : int64_t{i};  // monotonic over the whole float line
  };
  const int64_t d = key(a) - key(b);
  return d < 0 ? -d : d;
}

constexpr double kPi = 3.14159265358979323846;

/// |g (1 - z^-2) / (1 - p1 z^-1 - p2 z^-2)| at frequency f.
inline double resonatorMagnitude(double g, double p1, double p2, double f, double fs) {
  const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f / fs);
  return std::abs(g * (1.0 - zi * zi) / (1.0 - p1 * zi - p2 * zi * zi));
}

/// (c0 + c2 z^-1) / (1 - c1 z^-1) as a direct-form difference equation in double precision, independent of
/// the single-precision section under test.
struct FirstOrderReference {
  explicit FirstOrderReference(const FirstOrderCoeffs& c) : c0(c.c0), c1(c.c1), c2(c.c2) {}
  double step(double x) {
    const double y = c0 * x + c2 * x1 + c1 * y1;
    x1 = x;
    y1 = y;
    return y;
  }
  double c0, c1, c2;
  double x1 = 0.0, y1 = 0.0;
};

/// (c0 + c2 z^-1 + c4 z^-2) / (1 - c1 z^-1 - c3 z^-2) as a direct-form difference equation in double
/// precision.
struct BiquadReference {
  explicit BiquadReference(const BiquadCoeffs& c) : c(c) {}
  double step(double x) {
    const double y = c.c0 * x + c.c2 * x1 + c.c4 * x2 + c.c1 * y1 + c.c3 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  BiquadCoeffs c;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

}  // namespace orla::testutil
