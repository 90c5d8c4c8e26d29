// Everything one engine owns, taken once at construction: the settings, coefficient and state blocks, the
// rate block, the seven plane buffers and the planes at the engine's own rate.
#pragma once

#include "engine/control_block.h"
#include "engine/rate_binding.h"
#include "engine/sample_rate.h"
#include "virtualizer/plane_layout.h"

namespace orla {

/// One block of one channel.
struct ChannelPlane {
  float s[kBlockFrames];
};

struct EngineInstance {
  ControlBlock* controlBlock;
  CoeffBlock* coeffBlock;
  StateBlock* stateBlock;
  RateBlock* rateBlock;  // the configured rate, its designed tables and resamplers
  ChannelPlane planeBuffers[kInputPlaneCount];  // by plane index (virtualizer/plane_layout.h)
  float* planes[kInputPlaneCount];              // planes[k] is planeBuffers[k]: what the stages take
  EnginePlanes enginePlanes;                    // while the engine runs at a multiple of the rate
};

}  // namespace orla
