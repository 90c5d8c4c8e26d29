#include "blocks/resampler.h"

#include "blocks/iir_design.h"

namespace orla::resampler {
namespace {

// The prototype's cut-off, in cycles per sample of the low rate: halfway between the top of the pass band
// (0.4) and the start of the stop band (0.5).
constexpr double kCutoff = 0.45;
// Kaiser window shape: with kResamplerTaps taps per phase, about 85 dB of stop band.
constexpr double kKaiserBeta = 8.5;

// The modified Bessel function of order 0, by its power series (all terms positive, so the sum is stable).
double besselI0(double x) noexcept {
  const double q = (x * x) / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 100; ++k) {
    term = term * (q / (static_cast<double>(k) * static_cast<double>(k)));
    sum = sum + term;
    if (term < sum * 1e-18) break;
  }
  return sum;
}

int32_t clampFactor(int32_t k) noexcept {
  return k < 1 ? 1 : (k > kMaxResampleFactor ? kMaxResampleFactor : k);
}

}  // namespace

void design(int32_t factor, ResamplerCoeffs& coeffs) noexcept {
  const int32_t k = clampFactor(factor);
  coeffs.factor = k;
  for (auto& phase : coeffs.interpolator)
    for (float& c : phase) c = 0.0f;
  for (float& c : coeffs.decimator) c = 0.0f;
  if (k == 1) return;

  // h[n] = window(n) * 2 fc sinc(2 fc (n - M/2)), n = 0 .. M, fc in cycles per high-rate sample. M is even:
  // the centre is a tap, and the right half is the mirror of the left, so the phase is exactly linear.
  const int32_t m = k * kResamplerTaps;
  const int32_t half = m / 2;
  const double fc = kCutoff / static_cast<double>(k);
  const double windowScale = 1.0 / besselI0(kKaiserBeta);
  double h[kMaxResampleFactor * kResamplerTaps + 1];
  for (int32_t n = 0; n <= half; ++n) {
    const double x = static_cast<double>(n - half);
    const double ideal = n == half ? 2.0 * fc : iir::sine(2.0 * iir::kPi * fc * x) / (iir::kPi * x);
    const double r = static_cast<double>(2 * n) / static_cast<double>(m) - 1.0;
    const double window = besselI0(kKaiserBeta * iir::squareRoot(1.0 - r * r)) * windowScale;
    h[n] = ideal * window;
    h[m - n] = h[n];
  }
  // Unity gain at 0 Hz: the taps sum to 1, and each interpolator phase (times k) to about 1.
  double sum = 0.0;
  for (int32_t n = 0; n <= m; ++n) sum = sum + h[n];
  const double scale = 1.0 / sum;
  for (int32_t n = 0; n <= m; ++n) coeffs.decimator[n] = iir::toFloat(h[n] * scale);
  for (int32_t p = 0; p < k; ++p) {
    for (int32_t t = 0; t <= kResamplerTaps; ++t) {
      const int32_t n = p + t * k;
      if (n <= m) coeffs.interpolator[p][t] = iir::toFloat(static_cast<double>(k) * (h[n] * scale));
    }
  }
}

void resetState(InterpolatorState& state) noexcept {
  for (float& x : state.history) x = 0.0f;
}

void resetState(DecimatorState& state) noexcept {
  for (float& x : state.history) x = 0.0f;
}

void interpolate(const ResamplerCoeffs& coeffs, InterpolatorState& state, const float* in, float* out,
                 int32_t n) noexcept {
  if (n <= 0) return;
  const int32_t k = coeffs.factor;
  float* const h = state.history;
  for (int32_t i = 0; i < n; ++i) h[kResamplerTaps + i] = in[i];
  for (int32_t i = 0; i < n; ++i) {
    const float* const newest = h + kResamplerTaps + i;
    for (int32_t p = 0; p < k; ++p) {
      const float* const c = coeffs.interpolator[p];
      float acc = 0.0f;
      for (int32_t t = 0; t <= kResamplerTaps; ++t) acc = acc + c[t] * newest[-t];
      out[i * k + p] = acc;
    }
  }
  for (int32_t j = 0; j < kResamplerTaps; ++j) h[j] = h[j + n];
}

void decimate(const ResamplerCoeffs& coeffs, DecimatorState& state, const float* in, float* out,
              int32_t n) noexcept {
  if (n <= 0) return;
  const int32_t k = coeffs.factor;
  const int32_t m = k * kResamplerTaps;
  float* const h = state.history;
  for (int32_t i = 0; i < k * n; ++i) h[m + i] = in[i];
  const float* const taps = coeffs.decimator;
  for (int32_t i = 0; i < n; ++i) {
    const float* const newest = h + m + i * k;
    float acc = 0.0f;
    for (int32_t j = 0; j <= m; ++j) acc = acc + taps[j] * newest[-j];
    out[i] = acc;
  }
  for (int32_t j = 0; j < m; ++j) h[j] = h[j + k * n];
}

}  // namespace orla::resampler
