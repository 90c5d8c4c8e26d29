// A bare engine for the engine-core tests: settings, coefficient and state blocks and seven planes, wired
// as the technology object wires them.
#pragma once

#include <memory>

#include "engine/control_block.h"
#include "engine/io_stage.h"
#include "engine/rate_binding.h"

namespace orla::test {

struct EngineRig {
  EngineRig()
      : cb(std::make_unique<ControlBlock>()),
        coeffs(std::make_unique<CoeffBlock>()),
        sb(std::make_unique<StateBlock>()) {
    for (int k = 0; k < kInputPlaneCount; ++k) {
      for (float& s : planes[k]) s = 0.0f;
      p[k] = planes[k];
    }
    initialize(*cb);
    initCoeffs(*coeffs);
  }

  void bind(RateClass rc) { bindRateTables(*cb, classTables(rc), *coeffs, *sb); }
  void bind(const RateTables& tables) { bindRateTables(*cb, tables, *coeffs, *sb); }
  /// What the host side does after every settings change.
  void derive() { deriveCoeffs(*cb, *coeffs); }
  void run(int32_t n) { runEngine(*cb, *coeffs, *sb, p, n); }

  std::unique_ptr<ControlBlock> cb;
  std::unique_ptr<CoeffBlock> coeffs;
  std::unique_ptr<StateBlock> sb;
  float planes[kInputPlaneCount][kBlockFrames];  // by plane index
  float* p[kInputPlaneCount];
};

constexpr RateClass kAllClasses[kRateClassCount] = {RateClass::k32000, RateClass::k44100, RateClass::k48000};

}  // namespace orla::test
