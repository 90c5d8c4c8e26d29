#include "sample_meter.h"

#include <cmath>

namespace orla_cli {

void SampleMeter::scan(float* samples, size_t frames, uint32_t channels, int64_t firstFrame, bool zeroNonFinite) {
  const size_t count = frames * channels;
  for (size_t i = 0; i < count; ++i) {
    const float x = samples[i];
    if (!std::isfinite(x)) {
      if (counts_.nonFinite++ == 0) counts_.firstNonFinite = firstFrame + static_cast<int64_t>(i / channels);
      if (zeroNonFinite) samples[i] = 0.0f;
      continue;
    }
    const float a = std::fabs(x);
    if (a > counts_.peak) counts_.peak = a;
    if (a > 1.0f) ++counts_.overs;
  }
}

}  // namespace orla_cli
