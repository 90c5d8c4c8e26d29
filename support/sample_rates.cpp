#include "orla/sample_rates.h"

namespace orla {
namespace {

// The library's rule (its Configure), kept here by value; the support library's tests check that the two
// agree.
constexpr uint32_t kLowestTableRate = 25600;
constexpr uint32_t kHighestTableRate = 57600;
constexpr uint32_t kMaxFactor = 8;

}  // namespace

RateHandling rateHandling(uint32_t rate) noexcept {
  RateHandling h{};
  h.classRate = rate < 38050 ? 32000 : (rate < 46050 ? 44100 : 48000);
  if (rate >= kLowestTableRate) {
    h.factor = 1;
  } else {
    const uint32_t k = rate == 0 ? kMaxFactor : (kLowestTableRate + rate - 1) / rate;
    h.factor = k < kMaxFactor ? k : kMaxFactor;
  }
  h.engineRate = h.factor * rate;
  h.classTables = (rate >= kLowestTableRate && rate <= kHighestTableRate) || h.engineRate == h.classRate;
  h.latencyFrames = h.factor > 1 ? kMaxLatencyFrames : 0;
  return h;
}

uint32_t latencyFrames(uint32_t sampleRate) noexcept { return rateHandling(sampleRate).latencyFrames; }

}  // namespace orla
