#include "blocks/spatial_processor.h"

namespace orla::spatial {
namespace {

/// Scale of the cross component in the cross-feed mode.
constexpr float kCrossFeedFactor = 2.51f;

// Both outputs are centerLevel * (L + R) plus or minus spaceLevel times the equalised difference.
void processMidSide(const SpatialSettings& settings, const SpatialCoeffs& coeffs, SpatialState& state,
                    int32_t n, float* l, float* r, float* w) noexcept {
  float* sum = w;
  float* diff = w + (n > 0 ? n : 0);
  for (int32_t i = 0; i < n; ++i) diff[i] = l[i] - r[i];
  biquadSection(*coeffs.diff, state.diffBiquadState, diff, diff, n);
  allpassSection(coeffs.table->diffAllpass, &state.diffAllpassState, diff, n);
  for (int32_t i = 0; i < n; ++i) sum[i] = r[i] + l[i];
  const float space = settings.spaceLevel;
  const float center = settings.centerLevel;
  for (int32_t i = 0; i < n; ++i) {
    const float a = space * diff[i];
    const float b = center * sum[i];
    l[i] = b + a;
    r[i] = b - a;
  }
}

// Three band slices of the difference over the all-passed sum, the same signal on both outputs.
void processMonoBand(const SpatialSettings& settings, const SpatialCoeffs& coeffs, SpatialState& state,
                     int32_t n, float* l, float* r, float* w) noexcept {
  const int32_t len = n > 0 ? n : 0;
  float* s0 = w;
  float* s1 = w + len;
  float* s2 = w + 2 * len;
  float* s3 = w + 3 * len;
  float* s4 = w + 4 * len;
  for (int32_t i = 0; i < n; ++i) {
    s0[i] = l[i] + r[i];
    s1[i] = l[i] - r[i];
  }
  // Sign-inverted first-order all-pass (a - z^-1) / (1 - b z^-1).
  const RateTable& table = *coeffs.table;
  const float a = table.sumSection.a;
  const float b = table.sumSection.b;
  float s = state.sumSectionState;
  for (int32_t i = 0; i < n; ++i) {
    const float x = s0[i];
    const float y = a * x + s;
    s0[i] = y;
    s = b * y - x;
  }
  state.sumSectionState = s;
  biquadSection(table.band[0], &state.sharedState[0], s1, s2, n);
  biquadSection(table.band[1], &state.sharedState[2], s1, s3, n);
  biquadSection(table.band[2], &state.sharedState[4], s1, s4, n);
  const float space = settings.spaceLevel;
  for (int32_t i = 0; i < n; ++i) {
    const float v = ((s4[i] + s3[i]) + s2[i]) * space + s0[i];
    r[i] = v;
    l[i] = v;
  }
}

// Each channel phase-shifted, then the scaled other channel taken away and its own share raised alike.
void processCrossFeed(const SpatialSettings& settings, const SpatialCoeffs& coeffs, SpatialState& state,
                      int32_t n, float* l, float* r) noexcept {
  const AllpassCoeffs* crossFeed = coeffs.table->crossFeed;
  allpassSection(crossFeed[0], &state.sharedState[0], l, n);
  allpassSection(crossFeed[1], &state.sharedState[2], l, n);
  allpassSection(crossFeed[2], &state.sharedState[4], r, n);
  const float gain = coeffs.crossGain;
  const float space = settings.spaceLevel;
  for (int32_t i = 0; i < n; ++i) {
    const float a = gain * l[i];
    const float b = gain * r[i];
    const float e = (a - b) * space * kCrossFeedFactor;
    l[i] = a + e;
    r[i] = b - e;
  }
}

}  // namespace

void process(const SpatialSettings& settings, const SpatialCoeffs& coeffs, SpatialState& state, int32_t n,
             float* l, float* r, float* w) noexcept {
  // Never bound: there are no coefficient sets to run, so the pair passes unchanged.
  if (coeffs.table == nullptr) return;
  if (settings.mode == SpatialMode::kMidSide || settings.headphone != 0) {
    processMidSide(settings, coeffs, state, n, l, r, w);
  } else if (settings.mode == SpatialMode::kMonoBand) {
    processMonoBand(settings, coeffs, state, n, l, r, w);
  } else {
    processCrossFeed(settings, coeffs, state, n, l, r);
  }
  // One decayed word per call, also when no sample was processed.
  flushStep(state.flushRing);
}

void defaults(SpatialSettings& settings) noexcept {
  settings.enabled = 1;
  settings.spaceLevel = 0.8f;
  settings.centerLevel = 0.5f;
  settings.headphone = 0;
  settings.mode = SpatialMode::kMidSide;
}

void derive(const SpatialSettings& settings, const RateTable& table, SpatialCoeffs& coeffs) noexcept {
  const float x = settings.spaceLevel;
  coeffs.table = &table;
  coeffs.diff = settings.headphone != 0 ? &table.headphoneDiff : &table.speakerDiff;
  coeffs.crossGain = 1.0f - 0.63f * x + 0.158f * x * x;
}

void resetState(SpatialState& state) noexcept {
  state.diffBiquadState[0] = 0.0f;
  state.diffBiquadState[1] = 0.0f;
  state.diffAllpassState = 0.0f;
  state.sumSectionState = 0.0f;
  for (float& word : state.sharedState) word = 0.0f;

  FlushRing<10>& ring = state.flushRing;
  reset(ring);
  registerWord(ring, &state.diffBiquadState[0]);
  registerWord(ring, &state.diffBiquadState[1]);
  registerWord(ring, &state.diffAllpassState);
  registerWord(ring, &state.sumSectionState);
  for (float& word : state.sharedState) registerWord(ring, &word);
}

}  // namespace orla::spatial
