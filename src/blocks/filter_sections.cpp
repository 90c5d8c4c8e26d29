#include "blocks/filter_sections.h"

namespace orla {

// Products and sums are formed in single precision; output samples and state words are stored as floats
// after every sample, and each recurrence updates its words in the order written.

void biquadSection(const BiquadCoeffs& c, float* state, const float* in, float* out, int32_t n) noexcept {
  float s0 = state[0];
  float s1 = state[1];
  for (int32_t i = 0; i < n; ++i) {
    const float x = in[i];
    const float y = c.c0 * x + s0;
    s0 = c.c1 * y + c.c2 * x + s1;
    s1 = c.c3 * y + c.c4 * x;
    out[i] = y;
  }
  state[0] = s0;
  state[1] = s1;
}

void resonatorSection(const ResonatorCoeffs& c, float* state, const float* in, float* out, int32_t n) noexcept {
  float s0 = state[0];
  float s1 = state[1];
  for (int32_t i = 0; i < n; ++i) {
    const float gx = c.g * in[i];
    const float y = gx + s0;
    s0 = c.p1 * y + s1;
    s1 = c.p2 * y - gx;
    out[i] = y;
  }
  state[0] = s0;
  state[1] = s1;
}

void firstOrderSection(const FirstOrderCoeffs& c, float* state, float* buf, int32_t n) noexcept {
  float s = *state;
  for (int32_t i = 0; i < n; ++i) {
    const float x = buf[i];
    const float y = c.c0 * x + s;
    s = c.c1 * y + c.c2 * x;
    buf[i] = y;
  }
  *state = s;
}

void lowpassSection(const LowpassCoeffs& c, float* state, float* buf, int32_t n) noexcept {
  float s = *state;
  for (int32_t i = 0; i < n; ++i) {
    const float gx = c.g * buf[i];
    const float y = gx + s;
    s = gx + c.p * y;
    buf[i] = y;
  }
  *state = s;
}

void allpassSection(const AllpassCoeffs& c, float* state, float* buf, int32_t n) noexcept {
  float s = *state;
  for (int32_t i = 0; i < n; ++i) {
    const float x = buf[i];
    const float y = c.c0 * x + s;
    s = x + c.c1 * y;
    buf[i] = y;
  }
  *state = s;
}

}  // namespace orla
