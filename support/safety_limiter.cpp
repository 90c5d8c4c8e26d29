// The safety limiter.
//
// The gain is kept in double precision: after a very loud burst it can be far below 1 (an input near the
// float maximum needs about -770 dB), and recovery from there must still move it by its small factor
// every frame, which a float gain that small could no longer resolve. Each gained sample is formed in
// double precision and rounded once to float. Since the ceiling is itself a float, a product at most
// the ceiling rounds to at most the ceiling, so the bound holds after rounding.
#include "orla/safety_limiter.h"

#include <cmath>

namespace orla {

bool designSafetyLimiter(const SafetyLimiterSettings& settings, double sampleRate,
                         SafetyLimiterCoefficients& coefficients) noexcept {
  if (!(settings.ceilingDbfs >= -60.0 && settings.ceilingDbfs <= 0.0)) return false;
  if (!(settings.releaseDbPerSecond > 0.0 && std::isfinite(settings.releaseDbPerSecond))) return false;
  if (!(sampleRate > 0.0 && std::isfinite(sampleRate))) return false;
  const double linear = std::pow(10.0, settings.ceilingDbfs / 20.0);
  float ceiling = static_cast<float>(linear);
  if (static_cast<double>(ceiling) > linear) ceiling = std::nextafter(ceiling, 0.0f);
  coefficients.ceiling = ceiling;
  coefficients.recovery = std::pow(10.0, settings.releaseDbPerSecond / (20.0 * sampleRate));
  return true;
}

void runSafetyLimiter(const SafetyLimiterCoefficients& coefficients, SafetyLimiterState& state, float* frames,
                      size_t frameCount, uint32_t channels) noexcept {
  const double ceiling = coefficients.ceiling;
  double gain = state.gain;
  for (size_t i = 0; i < frameCount; ++i) {
    float* frame = frames + i * channels;
    double peak = 0.0;
    for (uint32_t c = 0; c < channels; ++c) {
      const double a = std::fabs(static_cast<double>(frame[c]));
      if (a > peak && std::isfinite(a)) peak = a;
    }
    if (gain < 1.0) {
      gain *= coefficients.recovery;
      if (gain > 1.0) gain = 1.0;
    }
    if (peak * gain > ceiling) gain = ceiling / peak;
    if (gain == 1.0) continue;
    for (uint32_t c = 0; c < channels; ++c) {
      if (std::isfinite(frame[c])) frame[c] = static_cast<float>(static_cast<double>(frame[c]) * gain);
    }
  }
  state.gain = gain;
}

}  // namespace orla
