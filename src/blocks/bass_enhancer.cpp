#include "blocks/bass_enhancer.h"

namespace orla::bass {
namespace {

constexpr float kTargetLoudness = 0.71f;  // the servo holds gain^3 * envelope^2 here
constexpr float kDryShare = 0.5f;

}  // namespace

void defaults(BassEnhancerSettings& settings) noexcept {
  settings.speakerSize = 0;
  settings.enabled = 1;
  settings.level = 0.6f;
}

void derive(const BassEnhancerSettings& settings, const RateTable& table, BassEnhancerCoeffs& coeffs) noexcept {
  const int32_t size = settings.speakerSize;
  const int r = (size >= 1 && size <= 7) ? size : 0;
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

void process(const BassEnhancerSettings& settings, const BassEnhancerCoeffs& coeffs, BassEnhancerState& state,
             float envelopeScale, int32_t n, float* a, float* b, float* w) noexcept {
  if (coeffs.table == nullptr) {
    // Never bound: there are no coefficients to run. The channels pass unchanged and the bass signal is
    // silent.
    for (int32_t i = 0; i < n; ++i) w[i] = 0.0f;
    return;
  }
  const SizeRow& row = *coeffs.row;
  float* const w0 = w;
  float* const w1 = w + (n > 0 ? n : 0);
  float* const w2 = w1 + (n > 0 ? n : 0);

  // Sum of the pair, low-passed once: that band leaves both channels.
  for (int32_t i = 0; i < n; ++i) w0[i] = b[i] + a[i];
  lowpassSection(row.lowpass, &state.lowpassState[0], w0, n);
  for (int32_t i = 0; i < n; ++i) {
    a[i] = a[i] - w0[i];
    b[i] = b[i] - w0[i];
  }
  // Low-passed a second time, it feeds the two resonant bands.
  lowpassSection(row.lowpass, &state.lowpassState[1], w0, n);
  resonatorSection(row.resonator1, state.resonatorState1, w0, w1, n);
  resonatorSection(row.resonator2, state.resonatorState2, w0, w2, n);
  for (int32_t i = 0; i < n; ++i) w1[i] = -(w2[i] + w1[i]);

  // Envelope of the resonant band and the gain servo that holds gain^3 * envelope^2 at the target. The
  // gain stays within 0 to maxGain. Only a band hundreds of times above full scale makes a servo step
  // overshoot below 0, and from there the steps would grow until they overflow; the lower bound also
  // takes the NaN of an overflowed product. A negative level's maxGain below 0 wins, as it always has.
  const float level = settings.level;
  const RateTable& table = *coeffs.table;
  const float attack = table.attack;
  const float release = table.release;
  const float servoRate = table.servoRate;
  const int32_t stride = table.servoStride;
  const float maxGain = coeffs.maxGain;
  const float scale = envelopeScale;
  float envelope = state.envelope;
  float gain = state.gain;
  int32_t count = state.servoCount;
  for (int32_t i = 0; i < n; ++i) {
    const float u = w1[i];
    const float v = w0[i];
    const float mag = u < 0.0f ? -u : u;
    if (mag > envelope) {
      envelope = mag - (mag - envelope) * attack;
    } else {
      envelope = mag + (envelope - mag) * release;
    }
    count += 1;
    if (count >= stride) {
      count = 0;
      const float e = scale > 0.0f ? envelope * scale : envelope;
      const float eg = e * gain;
      float g = gain + servoRate * (kTargetLoudness - gain * (eg * eg));
      if (!(g >= 0.0f)) g = 0.0f;
      if (g > maxGain) g = maxGain;
      gain = g;
    }
    w0[i] = level * (u * gain + kDryShare * v);
  }
  state.envelope = envelope;
  state.gain = gain;
  state.servoCount = count;

  flushStep(state.flushRing);
}

}  // namespace orla::bass
