// The rate change by an integer factor: signals run through the interpolator and the decimator, in blocks
// of varying length, and measured. The pair passes the low rate's band to 0.4 of its rate unchanged and
// delayed by exactly kResamplerTaps samples; images above the low rate's band and anything that would alias
// into it are held 80 dB down.
#include "blocks/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "block_test_util.h"

namespace orla {
namespace {

using testutil::kPi;

constexpr int32_t kFactors[] = {2, 3, 4, 5, 8};

struct Pair {
  ResamplerCoeffs coeffs{};
  InterpolatorState up{};
  DecimatorState down{};
  explicit Pair(int32_t k) {
    resampler::design(k, coeffs);
    resampler::resetState(up);
    resampler::resetState(down);
  }
  int32_t k() const { return coeffs.factor; }

  // Whole signals, cut into calls of 1 to 16 low-rate samples.
  std::vector<float> interpolate(const std::vector<float>& x) {
    std::vector<float> y(x.size() * k());
    run(x.size(), [&](size_t at, int32_t n) { resampler::interpolate(coeffs, up, &x[at], &y[at * k()], n); });
    return y;
  }
  std::vector<float> decimate(const std::vector<float>& v) {
    std::vector<float> z(v.size() / k());
    run(z.size(), [&](size_t at, int32_t n) { resampler::decimate(coeffs, down, &v[at * k()], &z[at], n); });
    return z;
  }
  template <class Call>
  static void run(size_t total, Call call) {
    static const int32_t kCalls[] = {16, 1, 7, 16, 13, 3};
    size_t at = 0;
    for (size_t c = 0; at < total; ++c) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(kCalls[c % 6], total - at));
      call(at, n);
      at += static_cast<size_t>(n);
    }
  }
};

std::vector<float> sine(double cyclesPerSample, size_t length) {
  std::vector<float> x(length);
  for (size_t n = 0; n < length; ++n) x[n] = static_cast<float>(std::sin(2 * kPi * cyclesPerSample * double(n)));
  return x;
}

// Amplitude of the component at f (cycles per sample) over [from, from + length): f * length is a whole
// number of cycles, so other components on the same grid drop out.
double amplitudeAt(const std::vector<float>& y, double f, size_t from, size_t length) {
  double re = 0.0, im = 0.0;
  for (size_t n = 0; n < length; ++n) {
    const double a = 2 * kPi * f * double(n + from);
    re += y[from + n] * std::cos(a);
    im += y[from + n] * std::sin(a);
  }
  return 2.0 * std::hypot(re, im) / double(length);
}

constexpr size_t kWindow = 4800;   // low-rate samples measured, after the filters have settled
constexpr size_t kSettle = 960;

TEST(Resampler, FactorOneChangesNothing) {
  ResamplerCoeffs c{};
  resampler::design(1, c);
  EXPECT_EQ(c.factor, 1);
  resampler::design(0, c);
  EXPECT_EQ(c.factor, 1);
  resampler::design(99, c);
  EXPECT_EQ(c.factor, kMaxResampleFactor);
}

TEST(Resampler, PairPassesTheBandDelayedByTheTapCount) {
  for (int32_t k : kFactors) {
    // Several pass-band tones at once: the pair gives the input back, kResamplerTaps samples late.
    const double tones[] = {3.0 / kWindow, 500.0 / kWindow, 1200.0 / kWindow, 1700.0 / kWindow, 1920.0 / kWindow};
    std::vector<float> x(kSettle + kWindow + kResamplerTaps, 0.0f);
    for (double f : tones) {
      const std::vector<float> s = sine(f, x.size());
      for (size_t n = 0; n < x.size(); ++n) x[n] += 0.2f * s[n];
    }
    Pair p(k);
    const std::vector<float> z = p.decimate(p.interpolate(x));
    double worst = 0.0;
    for (size_t n = kSettle; n < kSettle + kWindow; ++n)
      worst = std::max(worst, std::fabs(double(z[n + kResamplerTaps]) - double(x[n])));
    EXPECT_LT(worst, 1e-4) << "factor " << k;  // a few thousandths of a decibel of ripple at most
    // Gain of each tone through the pair, in decibels.
    for (double f : tones) {
      const double a = amplitudeAt(z, f, kSettle + kResamplerTaps, kWindow);
      EXPECT_NEAR(20 * std::log10(a / 0.2), 0.0, 0.003) << "factor " << k << ", tone " << f;
    }
  }
}

TEST(Resampler, ImpulseResponseOfThePairIsSymmetricAboutItsDelay) {
  for (int32_t k : kFactors) {
    Pair p(k);
    std::vector<float> x(2 * kResamplerTaps + 32, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> z = p.decimate(p.interpolate(x));
    size_t peak = 0;
    for (size_t n = 0; n < z.size(); ++n)
      if (std::fabs(z[n]) > std::fabs(z[peak])) peak = n;
    EXPECT_EQ(peak, size_t{kResamplerTaps}) << k;
    for (size_t d = 1; d <= size_t{kResamplerTaps}; ++d)
      EXPECT_NEAR(z[kResamplerTaps - d], z[kResamplerTaps + d], 1e-6f) << k << " at " << d;
    for (size_t n = 2 * kResamplerTaps + 1; n < z.size(); ++n) EXPECT_EQ(z[n], 0.0f) << k;
  }
}

TEST(Resampler, InterpolatorHoldsImagesDown) {
  for (int32_t k : kFactors) {
    for (double f0 : {0.1, 0.3, 0.4}) {
      // At the high rate the tone sits at f0 / k and its images at (m +- f0) / k, m = 1 .. k - 1.
      const double f = std::round(f0 * kWindow) / kWindow;
      Pair p(k);
      const std::vector<float> y = p.interpolate(sine(f, kSettle + kWindow));
      const size_t from = kSettle * k, length = kWindow * k;
      const double wanted = amplitudeAt(y, f / k, from, length);
      EXPECT_NEAR(wanted, 1.0, 1e-4) << k << " " << f;
      for (int m = 1; m < k; ++m) {
        for (double image : {(m - f) / k, (m + f) / k}) {
          if (image >= 0.5) continue;
          EXPECT_LT(amplitudeAt(y, image, from, length), 1e-4)
              << "factor " << k << ", tone " << f << ", image " << image;
        }
      }
    }
  }
}

TEST(Resampler, DecimatorHoldsEverythingAboveTheLowBandDown) {
  for (int32_t k : kFactors) {
    // High-rate tones from half the low rate up to the high rate's Nyquist frequency: whatever reaches
    // the low rate would alias into its band.
    const size_t length = (kSettle + kWindow) * k;
    for (int step = 0; step <= 12; ++step) {
      const double lowRate = 0.5 + (double(k) / 2.0 - 0.5) * step / 12.0;  // in cycles per low-rate sample
      const double f = std::min(std::round(lowRate / k * length), double(length / 2 - 1)) / double(length);
      Pair p(k);
      const std::vector<float> z = p.decimate(sine(f, length));
      double rms = 0.0;
      for (size_t n = kSettle; n < kSettle + kWindow; ++n) rms += double(z[n]) * z[n];
      rms = std::sqrt(rms / kWindow);
      EXPECT_LT(rms * std::sqrt(2.0), 1e-4) << "factor " << k << ", tone at " << f * k << " of the low rate";
    }
  }
}

TEST(Resampler, ResetStartsFromRest) {
  Pair p(4);
  std::vector<float> noise(64);
  for (size_t n = 0; n < noise.size(); ++n) noise[n] = std::sin(1.7 * double(n) * double(n));
  p.decimate(p.interpolate(noise));
  resampler::resetState(p.up);
  resampler::resetState(p.down);
  const std::vector<float> z = p.decimate(p.interpolate(std::vector<float>(64, 0.0f)));
  for (float v : z) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace orla
