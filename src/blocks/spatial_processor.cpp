#include "blocks/spatial_processor.h"

namespace orla::spatial {
namespace {

template <class Runner>
void run(const SpatialSettings& settings, const SpatialCoeffs& coeffs, SpatialState& state, int32_t n, float* l,
         float* r) noexcept {
  Runner pair(settings, coeffs, state);
  for (int32_t i = 0; i < n; ++i) pair.step(l[i], r[i]);
  pair.finish(state);
}

}  // namespace

void process(const SpatialSettings& settings, const SpatialCoeffs& coeffs, SpatialState& state, int32_t n,
             float* l, float* r) noexcept {
  // Never bound: there are no coefficient sets to run, so the pair passes unchanged.
  if (coeffs.table == nullptr) return;
  // One decayed word per call, also when no sample was processed (the runners' finish).
  switch (effectiveMode(settings)) {
    case SpatialMode::kMidSide: run<MidSideRunner>(settings, coeffs, state, n, l, r); break;
    case SpatialMode::kMonoBand: run<MonoBandRunner>(settings, coeffs, state, n, l, r); break;
    case SpatialMode::kCrossFeed: run<CrossFeedRunner>(settings, coeffs, state, n, l, r); break;
  }
}

void defaults(SpatialSettings& settings) noexcept {
  settings.enabled = 1;
  settings.spaceLevel = static_cast<float>(exact::kDefaultSpace);
  settings.centerLevel = static_cast<float>(exact::kDefaultCenter);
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
