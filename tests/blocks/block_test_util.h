// Small helpers shared by the block tests: float distance in units in the last place, and the magnitude
// response of a resonator section.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

namespace orla::testutil {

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

}  // namespace orla::testutil
