// The design helpers: elementary functions against the C library, the rate change through the analog
// prototype against designs made at the new rate directly, the second-order invariants and the solver.
#include "blocks/iir_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace orla::iir {
namespace {

double ulpsApart(double a, double b) {
  if (a == b) return 0.0;
  return std::fabs(a - b) / std::fabs(std::nextafter(b, HUGE_VAL) - b);
}

TEST(IirDesign, ElementaryFunctionsAgreeWithTheLibrary) {
  struct Case {
    const char* name;
    std::function<double(double)> ours;
    std::function<double(double)> library;
    std::function<double(std::mt19937_64&)> argument;
    double ulps;
  };
  auto uniform = [](double lo, double hi) {
    return [lo, hi](std::mt19937_64& g) { return std::uniform_real_distribution<double>(lo, hi)(g); };
  };
  auto logUniform = [](double lo, double hi, bool signs) {
    return [lo, hi, signs](std::mt19937_64& g) {
      const double m = std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(g));
      return signs && (g() & 1) ? -m : m;
    };
  };
  const Case cases[] = {
      {"sine", sine, [](double x) { return std::sin(x); }, uniform(-20.0, 20.0), 2},
      {"cosine", cosine, [](double x) { return std::cos(x); }, uniform(-20.0, 20.0), 2},
      {"tangent", tangent, [](double x) { return std::tan(x); }, uniform(0.0, 1.55), 4},
      {"arctangent", arctangent, [](double x) { return std::atan(x); }, logUniform(1e-12, 1e12, true), 6},
      {"exponential", exponential, [](double x) { return std::exp(x); }, uniform(-700.0, 700.0), 2},
      {"exponential minus one", exponentialMinusOne, [](double x) { return std::expm1(x); },
       logUniform(1e-14, 2.0, true), 4},
      {"logarithm one plus", logarithmOnePlus, [](double x) { return std::log1p(x); }, logUniform(1e-14, 0.9, true), 4},
      {"logarithm", logarithm, [](double x) { return std::log(x); }, logUniform(1e-300, 1e300, false), 3},
  };
  std::mt19937_64 gen(42);
  for (const Case& c : cases) {
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i) {
      const double x = c.argument(gen);
      worst = std::max(worst, ulpsApart(c.ours(x), c.library(x)));
    }
    EXPECT_LE(worst, c.ulps) << c.name;
  }
  EXPECT_EQ(exponential(-800.0), 0.0);
  EXPECT_EQ(exponential(800.0), HUGE_VAL);
  EXPECT_EQ(sine(0.0), 0.0);
  EXPECT_EQ(cosine(0.0), 1.0);
}

// A second-order low-pass (bilinear, prewarped) with natural frequency f and quality q at rate fs.
SecondOrder lowpass2(double f, double q, double fs) {
  const double k = std::tan(kPi * f / fs);
  const double d = 1.0 + k / q + k * k;
  const double c0 = k * k / d;
  return {c0, 2.0 * (1.0 - k * k) / d, 2.0 * c0, -(1.0 - k / q + k * k) / d, c0};
}

TEST(IirDesign, WarpCarriesPrewarpedDesignsFromRateToRate) {
  const struct {
    double f, from, to;
  } cases[] = {{48.0, 48000, 96000},
               {723.0, 44100, 8000},
               {8885.0, 48000, 384000},
               {12980.0, 32000, 22050},
               {200.0, 32000, 8000}};
  for (const auto& c : cases) {
    const double a = warpParameter(c.f, c.from, c.f, c.to);
    for (bool high : {false, true}) {
      const FirstOrder at = high ? firstOrderHighpass(c.f, c.from) : firstOrderLowpass(c.f, c.from);
      const FirstOrder want = high ? firstOrderHighpass(c.f, c.to) : firstOrderLowpass(c.f, c.to);
      const FirstOrder got = warp(at, a);
      EXPECT_NEAR(got.c0, want.c0, 1e-13) << c.f << " " << c.to;
      EXPECT_NEAR(got.c1, want.c1, 1e-13) << c.f << " " << c.to;
      EXPECT_NEAR(got.c2, want.c2, 1e-13) << c.f << " " << c.to;
    }
    const SecondOrder want = lowpass2(c.f, 0.7, c.to);
    const SecondOrder got = warp(lowpass2(c.f, 0.7, c.from), a);
    EXPECT_NEAR(got.c0, want.c0, 1e-12) << c.f << " " << c.to;
    EXPECT_NEAR(got.c1, want.c1, 1e-12) << c.f << " " << c.to;
    EXPECT_NEAR(got.c2, want.c2, 1e-12) << c.f << " " << c.to;
    EXPECT_NEAR(got.c3, want.c3, 1e-12) << c.f << " " << c.to;
    EXPECT_NEAR(got.c4, want.c4, 1e-12) << c.f << " " << c.to;
  }
  // The same rate and anchor: no warp at all.
  EXPECT_EQ(warpParameter(1000.0, 48000, 1000.0, 48000), 0.0);
}

TEST(IirDesign, WarpKeepsStableSectionsStable) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    // Poles anywhere inside the unit circle, a warp anywhere in (-0.999, 0.999).
    const double r = std::sqrt(std::fabs(u(gen))) * 0.9999;
    const double theta = kPi * std::fabs(u(gen));
    const SecondOrder s{u(gen), 2.0 * r * std::cos(theta), u(gen), -r * r, u(gen)};
    const SecondOrder w = warp(s, 0.999 * u(gen));
    EXPECT_LT(poleRadius(w.c1, w.c3), 1.0) << i;
  }
}

TEST(IirDesign, ResonanceGivesBackFrequencyAndQuality) {
  const struct {
    double f, q, fs;
  } cases[] = {{40.4, 2.1, 48000}, {7603.0, 6.0, 32000}, {100.0, 0.707, 384000}, {15000.0, 0.5, 44100}};
  for (const auto& c : cases) {
    const SecondOrder s = lowpass2(c.f, c.q, c.fs);
    const Resonance r = resonance(s.c1, s.c3, c.fs);
    EXPECT_NEAR(r.frequency / c.f, 1.0, 1e-9) << c.f;  // 1 - c1 - c3 cancels near 0 Hz
    EXPECT_NEAR(r.q / c.q, 1.0, 1e-9) << c.f;
  }
  EXPECT_NEAR(poleFrequency(firstOrderLowpass(952.3, 48000).c1, 48000), 952.3, 1e-9);
}

TEST(IirDesign, PoleRadiusOfRealAndComplexPairs) {
  const struct {
    double c1, c3, radius;
  } cases[] = {{0.0, -0.25, 0.5},  // +-0.5j
               {1.5, -0.5, 1.0},   // 1 and 0.5
               {-0.3, 0.1, 0.5},   // 0.2 and -0.5
               {1.8, -0.81, 0.9},  // 0.9 twice
               {2.0 * 0.99 * std::cos(0.1), -0.99 * 0.99, 0.99}};
  for (const auto& c : cases) EXPECT_NEAR(poleRadius(c.c1, c.c3), c.radius, 1e-12) << c.c1 << " " << c.c3;
}

TEST(IirDesign, LimitsAndPrewarpStayFinite) {
  EXPECT_EQ(limitFrequency(-5.0, 48000), 0.0);
  EXPECT_EQ(limitFrequency(1000.0, 48000), 1000.0);
  EXPECT_EQ(limitFrequency(30000.0, 48000), kTopFraction * 48000);
  EXPECT_NEAR(prewarp(limitFrequency(1e9, 8000), 8000), std::tan(kTopFraction * kPi), 1e-12);
}

TEST(IirDesign, SolveLinearSolvesOrRefuses) {
  double a[9] = {2, 1, 1, 1, 3, 2, 1, 0, 0};
  double b[3] = {4, 5, 6};
  double x[3];
  ASSERT_TRUE(solveLinear(a, b, 3, x));
  EXPECT_NEAR(x[0], 6.0, 1e-12);
  EXPECT_NEAR(x[1], 15.0, 1e-12);
  EXPECT_NEAR(x[2], -23.0, 1e-12);
  double s[4] = {1, 2, 2, 4};
  double t[2] = {1, 2};
  double y[2];
  EXPECT_FALSE(solveLinear(s, t, 2, y));
}

}  // namespace
}  // namespace orla::iir
