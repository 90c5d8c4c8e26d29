#include "blocks/filter_sections.h"

namespace orla {

// Products and sums are formed in single precision; output samples and state words are stored as floats
// after every sample, and each recurrence updates its words in the order written (the runners' steps).

void biquadSection(const BiquadCoeffs& c, float* state, const float* in, float* out, int32_t n) noexcept {
  BiquadRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) out[i] = f.step(in[i]);
  f.store(state);
}

void resonatorSection(const ResonatorCoeffs& c, float* state, const float* in, float* out, int32_t n) noexcept {
  ResonatorRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) out[i] = f.step(in[i]);
  f.store(state);
}

void firstOrderSection(const FirstOrderCoeffs& c, float* state, float* buf, int32_t n) noexcept {
  FirstOrderRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) buf[i] = f.step(buf[i]);
  f.store(state);
}

void lowpassSection(const LowpassCoeffs& c, float* state, float* buf, int32_t n) noexcept {
  LowpassRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) buf[i] = f.step(buf[i]);
  f.store(state);
}

void allpassSection(const AllpassCoeffs& c, float* state, float* buf, int32_t n) noexcept {
  AllpassRunner f(c, state);
  for (int32_t i = 0; i < n; ++i) buf[i] = f.step(buf[i]);
  f.store(state);
}

}  // namespace orla
