// The built-in 5.1 demo signal (the support library's) as a source for a render.
#ifndef ORLA_CLI_DEMO_SIGNAL_H
#define ORLA_CLI_DEMO_SIGNAL_H

#include <orla/demo_signal.h>

#include <cstdint>

#include "renderer.h"

namespace orla_cli {

class DemoSource : public Source {
 public:
  explicit DemoSource(uint32_t sampleRate);
  uint32_t channels() const override { return orla::DemoSignal::kChannels; }
  uint32_t sampleRate() const override { return signal_.sampleRate(); }
  int64_t frames() const override { return signal_.frames(); }
  int64_t read(float* out, int64_t count) override;
  std::string name() const override { return "demo"; }
  bool rewindable() const override { return true; }
  void rewind() override;

 private:
  orla::DemoSignal signal_;
};

}  // namespace orla_cli

#endif
