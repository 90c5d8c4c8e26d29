// The built-in 5.1 demo signal: a walk around the channels (a tone or noise burst on L, C, R, Rs, Ls, then
// LFE), then a few seconds of decorrelated content on all six channels. Frames are interleaved in the
// library's six-channel order L R C LFE Ls Rs. Shared by the command's demo and the web page.
#ifndef ORLA_DEMO_SIGNAL_H
#define ORLA_DEMO_SIGNAL_H

#include <stdint.h>

namespace orla {

class DemoSignal {
 public:
  static constexpr uint32_t kChannels = 6;

  explicit DemoSignal(uint32_t sampleRate);
  uint32_t sampleRate() const { return rate_; }
  int64_t frames() const { return total_; }
  /// Writes up to count frames (count x 6 floats) into out; returns the frames written, 0 at the end.
  int64_t read(float* out, int64_t count);
  /// Back to the first frame: the signal repeats exactly.
  void rewind();

 private:
  float noise(int channel);
  uint32_t rate_;
  int64_t burst_, gap_, ambience_, total_, pos_ = 0;
  uint32_t seed_[6];
  float lowpass_[6] = {};
};

}  // namespace orla

#endif  // ORLA_DEMO_SIGNAL_H
