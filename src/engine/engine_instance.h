// Everything one engine owns, taken once at construction: the settings, coefficient and state blocks, the
// work area and the seven plane buffers.
#pragma once

#include "engine/control_block.h"
#include "engine/rate_binding.h"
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
  float work[kWorkFloats];
  ChannelPlane planeBuffers[kInputPlaneCount];  // storage order L, R, C, LFE, Ls, Rs, Cs
  float* planes[kInputPlaneCount];              // by plane index L, R, Ls, Rs, C, LFE, Cs
};

}  // namespace orla
