// How the library serves a sample rate: with the coefficient tables of one of its three rate classes as
// they are, or with coefficients designed for the rate from that class, and below 25 600 Hz at a multiple
// of the rate between resamplers that delay the output. Front ends use it to say what a rendering ran on;
// it answers what the library's Configure does, without asking the library.
#ifndef ORLA_SAMPLE_RATES_H
#define ORLA_SAMPLE_RATES_H

#include <stdint.h>

namespace orla {

struct RateHandling {
  uint32_t classRate;      // 32000, 44100 or 48000: the class the thresholds 38 050 and 46 050 Hz pick
  bool classTables;        // the class's own tables (25 600 to 57 600 Hz, and 8000 and 16000 Hz, which run
                           // at 32 000 Hz), else coefficients designed for the engine rate from the class
  uint32_t factor;         // 1, or below 25 600 Hz the multiple of the rate the library runs at (2 to 8)
  uint32_t engineRate;     // factor x the rate
  uint32_t latencyFrames;  // frames by which the resamplers delay the output: 0 when factor is 1
};

RateHandling rateHandling(uint32_t sampleRate) noexcept;

/// The longest latency at any rate: the resamplers' delay.
constexpr uint32_t kMaxLatencyFrames = 56;

/// The frames by which the library's output lags its input at this rate (rateHandling(rate).latencyFrames):
/// what a host reports as its latency, and what an offline rendering drops from the head of the output and
/// flushes through at the end so that the output lines up with the input.
uint32_t latencyFrames(uint32_t sampleRate) noexcept;

}  // namespace orla

#endif  // ORLA_SAMPLE_RATES_H
