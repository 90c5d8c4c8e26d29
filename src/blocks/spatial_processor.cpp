#include "blocks/spatial_processor.h"

namespace orla::spatial {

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
  // This points into the caller's table, which must therefore outlive coeffs.
  coeffs.diff = settings.headphone != 0 ? &table.headphoneDiff : &table.speakerDiff;
  // At the default level 0.8 this is 1 - 0.504 + 0.101 = 0.597; at level 0 it is 1.
  coeffs.crossGain = 1.0f - 0.63f * x + 0.158f * x * x;
}

void resetState(SpatialState& state) noexcept {
  state.diffBiquadState[0] = 0.0f;
  state.diffBiquadState[1] = 0.0f;
  state.diffAllpassState = 0.0f;
  state.sumSectionState = 0.0f;
  for (float& word : state.sharedState) word = 0.0f;

  FlushRing<10>& ring = state.flushRing;
  // The ring is emptied first, so a repeated reset does not register words twice; 2 + 1 + 1 + 6
  // words then fill its ten places.
  reset(ring);
  registerWord(ring, &state.diffBiquadState[0]);
  registerWord(ring, &state.diffBiquadState[1]);
  registerWord(ring, &state.diffAllpassState);
  registerWord(ring, &state.sumSectionState);
  for (float& word : state.sharedState) registerWord(ring, &word);
}

}  // namespace orla::spatial
