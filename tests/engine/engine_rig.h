// A bare engine for the engine-core tests: control block, state block, seven planes and the work area,
// wired as the technology object wires them.
#pragma once

#include <memory>

#include "engine/control_block.h"
#include "engine/io_stage.h"
#include "engine/rate_binding.h"

namespace orla::test {

struct EngineRig {
  EngineRig() : cb(std::make_unique<ControlBlock>()), sb(std::make_unique<StateBlock>()) {
    for (int k = 0; k < kInputPlaneCount; ++k) {
      for (float& s : planes[k]) s = 0.0f;
      in[k] = planes[k];
    }
    for (int k = 0; k < kOutputPlaneCount; ++k) out[k] = planes[k];
    for (float& w : work) w = 0.0f;
    initialize(*cb);
    loadDefaults(*cb);
  }

  void bind(RateClass rc) { bindRateClass(*cb, *sb, rc); }
  void run(int32_t n) { runEngine(in, *cb, out, work, n); }

  std::unique_ptr<ControlBlock> cb;
  std::unique_ptr<StateBlock> sb;
  float planes[kInputPlaneCount][kBlockFrames];  // by plane index
  float work[kWorkFloats];
  float* in[kInputPlaneCount];
  float* out[kOutputPlaneCount];
};

constexpr RateClass kAllClasses[kRateClassCount] = {RateClass::k32000, RateClass::k44100, RateClass::k48000};

}  // namespace orla::test
