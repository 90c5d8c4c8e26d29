// Bass enhancer: takes the low band of a channel pair's sum out of both channels and returns a bass signal
// of half the twice low-passed sum plus two resonant bands whose gain is servoed against their envelope.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/rate_class.h"

namespace orla {

struct BassEnhancerState;

struct BassEnhancerSettings {
  int32_t enabled;      // non-zero: the caller runs the block
  int32_t speakerSize;  // 1..7 select rows 1..7, any other value row 0 (40 Hz)
  float level;          // output level, linear
  BassEnhancerState* state;  // unset until the first rate binding
};

struct BassEnhancerState {
  struct SizeRow {
    const LowpassCoeffs* lowpass;
    const ResonatorCoeffs* resonator1;
    const ResonatorCoeffs* resonator2;
  };
  float lowpassState[2];     // first and second lowpass stage
  float resonatorState1[2];  // s0, s1
  float resonatorState2[2];  // s0, s1
  float envelope;
  float gain;           // servo gain of the resonant band
  float maxGain;        // level * 6 + 2
  float envelopeScale;  // written by the caller before each call; > 0 scales the envelope
  SizeRow sizeRows[8];
  const LowpassCoeffs* lowpassCoeffs;
  const ResonatorCoeffs* resonator1Coeffs;
  const ResonatorCoeffs* resonator2Coeffs;
  float attack;
  float release;
  FlushRing<6> flushRing;
};

namespace bass {

/// One row of the speaker-size table: the lowpass set and the two resonator sets.
struct SizeTableRow {
  LowpassCoeffs lowpass;
  ResonatorCoeffs resonator1;
  ResonatorCoeffs resonator2;
};
/// The eight rows (40, 60, 100, 150, 200, 250, 300, 400 Hz) of a rate class.
const SizeTableRow* sizeTable(RateClass rc) noexcept;
/// Envelope coefficients exp(-1 / (tau fs)) of a rate class (0.2 ms attack, 60 ms release).
float attackFor(RateClass rc) noexcept;
float releaseFor(RateClass rc) noexcept;

/// A and B (n samples each) are modified in place; W holds at least 3n floats and receives the bass
/// signal in its first n. Advances the flush ring also when n is 0.
void process(const BassEnhancerSettings& settings, BassEnhancerState& state, int32_t n, float* a, float* b,
             float* w) noexcept;
void selectSize(BassEnhancerSettings& settings) noexcept;
void updateMaxGain(BassEnhancerSettings& settings) noexcept;
void defaults(BassEnhancerSettings& settings) noexcept;
void copy(BassEnhancerSettings& destination, const BassEnhancerSettings& source) noexcept;
void initState(BassEnhancerSettings& settings) noexcept;
void bind(BassEnhancerSettings& settings, BassEnhancerState& state, RateClass rc) noexcept;

}  // namespace bass
}  // namespace orla
