// A zero-latency safety limiter for interleaved float frames of any channel count, meant to sit after the
// library so that no sample leaves above a ceiling (-0.1 dBFS unless set otherwise).
//
// One gain is shared by all channels of a frame. When a sample of the frame times the current gain would
// exceed the ceiling, the gain drops at once to ceiling / (the frame's largest magnitude), so no output
// sample exceeds the ceiling: there is no look-ahead and no latency. Otherwise the gain recovers toward
// 1.0 at a constant rate in decibels (about 1 dB per 20 ms by default) and stops at exactly 1.0. With the
// gain at 1.0 and every sample at or below the ceiling, the output is the input bit for bit.
//
// Non-finite samples (NaN, infinities) are left as they are and take no part in the gain: they neither
// pull it down nor hold its recovery, so one bad sample cannot silence what follows. They are still
// non-finite in the output; a caller that must not emit them has to replace them itself.
//
// Three records, as in the rest of the project: settings (what the user chose), coefficients (derived
// from the settings and the sample rate) and state (written only by the audio path).
#ifndef ORLA_SAFETY_LIMITER_H
#define ORLA_SAFETY_LIMITER_H

#include <stddef.h>
#include <stdint.h>

namespace orla {

struct SafetyLimiterSettings {
  double ceilingDbfs = -0.1;         // -60 to 0 dBFS
  double releaseDbPerSecond = 50.0;  // recovery rate, above 0: 50 dB/s is 1 dB per 20 ms
};

struct SafetyLimiterCoefficients {
  float ceiling = 0.0f;   // the largest float not above the ceiling in dBFS, as a linear magnitude
  double recovery = 1.0;  // gain factor per frame while recovering
};

struct SafetyLimiterState {
  double gain = 1.0;  // the gain of the last frame, in (0, 1]
};

/// Coefficients for the settings at a sample rate in hertz; false (coefficients untouched) when a
/// setting or the rate is out of range or not finite.
bool designSafetyLimiter(const SafetyLimiterSettings& settings, double sampleRate,
                         SafetyLimiterCoefficients& coefficients) noexcept;

/// Back to unity gain, as at the start of a stream.
inline void resetSafetyLimiter(SafetyLimiterState& state) noexcept { state.gain = 1.0; }

/// Limits frameCount frames of channels interleaved samples in place. Allocation-free, lock-free, never
/// throws: safe on a real-time thread.
void runSafetyLimiter(const SafetyLimiterCoefficients& coefficients, SafetyLimiterState& state, float* frames,
                      size_t frameCount, uint32_t channels) noexcept;

}  // namespace orla

#endif  // ORLA_SAFETY_LIMITER_H
