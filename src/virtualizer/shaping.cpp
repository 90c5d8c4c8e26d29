#include "virtualizer/shaping.h"

namespace orla {

using namespace shaping;

void shaping::derive(const ShapingSets& sets, ShapingCoeffs& coeffs) noexcept { coeffs.sets = &sets; }

void differenceShaper(const ShapingCoeffs& coeffs, bool headphones, float* state, float* x, float* t,
                      int32_t n) noexcept {
  const FirstOrderCoeffs* f = coeffs.sets->stage;
  const float a = headphones ? kHeadphoneBroadband : kSpeakerBroadband;
  const float b = headphones ? kHeadphoneLowBand : kSpeakerLowBand;

  firstOrderSection(f[0], &state[0], x, n);
  for (int32_t i = 0; i < n; ++i) t[i] = x[i];
  firstOrderSection(f[1], &state[1], x, n);
  for (int32_t i = 0; i < n; ++i) x[i] = t[i] * a + x[i] * b;
  firstOrderSection(f[2], &state[2], t, n);
  for (int32_t i = 0; i < n; ++i) x[i] = t[i] + x[i];
}

void surroundShaper(const ShapingCoeffs& coeffs, float* state, float* x, float* t, int32_t n) noexcept {
  const FirstOrderCoeffs* f = coeffs.sets->stage;
  for (int32_t i = 0; i < n; ++i) t[i] = x[i];
  firstOrderSection(f[3], &state[0], x, n);
  firstOrderSection(f[4], &state[1], x, n);
  firstOrderSection(f[5], &state[2], t, n);
  for (int32_t i = 0; i < n; ++i) x[i] = t[i] * kSurroundLowBand + x[i] * kSurroundTopBand;
}

}  // namespace orla
