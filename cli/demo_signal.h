// The built-in 5.1 demo signal: a walk around the channels (a tone or noise burst on L, C, R, Rs, Ls, then
// LFE), then a few seconds of decorrelated content on all six channels.
#ifndef ORLA_CLI_DEMO_SIGNAL_H
#define ORLA_CLI_DEMO_SIGNAL_H

#include <cstdint>

#include "renderer.h"

namespace orla_cli {

class DemoSource : public Source {
 public:
  explicit DemoSource(uint32_t sampleRate);
  uint32_t channels() const override { return 6; }
  uint32_t sampleRate() const override { return rate_; }
  int64_t frames() const override { return total_; }
  int64_t read(float* out, int64_t count) override;
  std::string name() const override { return "demo"; }
  bool rewindable() const override { return true; }
  void rewind() override;

 private:
  float noise(int channel);
  uint32_t rate_;
  int64_t burst_, gap_, ambience_, total_, pos_ = 0;
  uint32_t seed_[6];
  float lowpass_[6] = {};
};

}  // namespace orla_cli

#endif
