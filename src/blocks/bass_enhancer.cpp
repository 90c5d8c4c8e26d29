#include "blocks/bass_enhancer.h"

namespace orla::bass {
void defaults(BassEnhancerSettings& settings) noexcept {
  settings.speakerSize = 0;
  settings.enabled = 1;
  settings.level = 0.6f;
}

void derive(const BassEnhancerSettings& settings, const RateTable& table, BassEnhancerCoeffs& coeffs) noexcept {
  const int32_t size = settings.speakerSize;
  const int r = (size >= 1 && size < kSizeCount) ? size : 0;
  coeffs.table = &table;
  coeffs.row = &table.rows[r];
  coeffs.maxGain = settings.level * 6.0f + 2.0f;
}

void resetState(BassEnhancerState& state) noexcept {
  state.lowpassState[0] = state.lowpassState[1] = 0.0f;
  state.resonatorState1[0] = state.resonatorState1[1] = 0.0f;
  state.resonatorState2[0] = state.resonatorState2[1] = 0.0f;
  state.envelope = 0.0f;
  state.gain = 0.0f;
  state.servoCount = 0;

  FlushRing<6>& ring = state.flushRing;
  reset(ring);
  registerWord(ring, &state.lowpassState[0]);
  registerWord(ring, &state.lowpassState[1]);
  registerWord(ring, &state.resonatorState1[0]);
  registerWord(ring, &state.resonatorState1[1]);
  registerWord(ring, &state.resonatorState2[0]);
  registerWord(ring, &state.resonatorState2[1]);
}

}  // namespace orla::bass
