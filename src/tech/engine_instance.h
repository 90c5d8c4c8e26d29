#pragma once

#include "engine/control_block.h"
#include "engine/io_stage.h"
#include "engine/rate_binding.h"

namespace orla {

/// Frames per engine block; the host buffer is cut into blocks of at most this many frames.
constexpr int32_t blockFrames = kBlockFrames;

/// One block of one channel.
struct ChannelPlane {
  float s[blockFrames];
};

/// Everything the engine owns, taken once at construction.
struct EngineInstance {
  ControlBlock* controlBlock;
  StateBlock* stateBlock;
  float work[kWorkFloats];
  ChannelPlane planeBuffers[7];  // storage order L, R, C, LFE, Ls, Rs, Cs
  float* inputPlanes[kInputPlaneCount];    // by plane index L, R, Ls, Rs, C, LFE, Cs
  float* outputPlanes[kOutputPlaneCount];  // the same buffers as inputPlanes[0..5]
};

}  // namespace orla
