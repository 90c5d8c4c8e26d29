// Sample-rate change by an integer factor k: a linear-phase FIR interpolator (k samples out per sample in)
// and its decimator (one out per k in), both from one Kaiser-windowed low-pass prototype of k * kResamplerTaps
// + 1 taps at the high rate. Its pass band is flat to 0.4 of the low rate (within a thousandth of a dB), its
// stop band starts at half the low rate (about 85 dB down), so nothing aliases into the low rate's band
// and no image above it survives. Each of the two filters delays by kResamplerTaps / 2 samples of the low
// rate, the pair by exactly kResamplerTaps.
//
// Coefficients are designed once per factor with the IEEE-only functions of iir_design, so every platform
// gets the same floats; the filters sum their products in a fixed order. Nothing allocates.
#pragma once

#include <cstdint>

namespace orla {

constexpr int32_t kMaxResampleFactor = 8;
/// Taps per phase of the interpolator (one more for phase 0): also the delay of an interpolator and
/// decimator pair, in samples of the low rate.
constexpr int32_t kResamplerTaps = 56;
/// The longest run of low-rate samples one call handles.
constexpr int32_t kResamplerMaxFrames = 16;

struct ResamplerCoeffs {
  int32_t factor;  // k, 1 to kMaxResampleFactor; 1 changes nothing and designs nothing
  /// Phase p, tap t: k * h[p + t k] (0 beyond the prototype), so that y[n k + p] = sum_t c[p][t] x[n - t].
  float interpolator[kMaxResampleFactor][kResamplerTaps + 1];
  /// The prototype h, k * kResamplerTaps + 1 taps: z[n] = sum_j h[j] v[n k - j].
  float decimator[kMaxResampleFactor * kResamplerTaps + 1];
};

/// The last kResamplerTaps low-rate inputs, oldest first, then room for one call's.
struct InterpolatorState {
  float history[kResamplerTaps + kResamplerMaxFrames];
};

/// The last k * kResamplerTaps high-rate inputs, oldest first, then room for one call's.
struct DecimatorState {
  float history[kMaxResampleFactor * (kResamplerTaps + kResamplerMaxFrames)];
};

namespace resampler {

/// The filters of factor k (clamped to 1 .. kMaxResampleFactor).
void design(int32_t factor, ResamplerCoeffs& coeffs) noexcept;
/// Histories from rest.
void resetState(InterpolatorState& state) noexcept;
void resetState(DecimatorState& state) noexcept;
/// n low-rate samples in (0 to kResamplerMaxFrames), k * n high-rate samples out.
void interpolate(const ResamplerCoeffs& coeffs, InterpolatorState& state, const float* in, float* out,
                 int32_t n) noexcept;
/// k * n high-rate samples in, n low-rate samples out (n from 0 to kResamplerMaxFrames).
void decimate(const ResamplerCoeffs& coeffs, DecimatorState& state, const float* in, float* out,
              int32_t n) noexcept;

}  // namespace resampler
}  // namespace orla
