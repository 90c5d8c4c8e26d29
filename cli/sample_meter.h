// What the render's output samples hold, looked at before they are written.
#ifndef ORLA_CLI_SAMPLE_METER_H
#define ORLA_CLI_SAMPLE_METER_H

#include <cstddef>
#include <cstdint>

namespace orla_cli {

struct SampleCounts {
  float peak = 0.0f;         // the largest magnitude among the finite samples
  uint64_t overs = 0;        // finite samples beyond full scale (clipped when the output is integer)
  uint64_t nonFinite = 0;    // NaN and infinite samples
  int64_t firstNonFinite = -1;  // the frame of the first one
};

/// Counts peak, samples beyond full scale and non-finite samples. With zeroNonFinite (integer and lossy
/// outputs) it replaces every non-finite sample by 0: converted to integers a NaN would become full
/// scale, and an encoder fed one breaks.
class SampleMeter {
 public:
  /// samples: frames × channels interleaved, the frames starting at frame firstFrame of the render.
  void scan(float* samples, size_t frames, uint32_t channels, int64_t firstFrame, bool zeroNonFinite);
  const SampleCounts& counts() const { return counts_; }

 private:
  SampleCounts counts_;
};

}  // namespace orla_cli

#endif
