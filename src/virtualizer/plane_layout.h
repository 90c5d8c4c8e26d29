// The plane layout every stage from the virtualizer up shares: blocks of at most 16 frames on seven input
// planes (six of them also output planes, the same buffers).
#pragma once

#include <cstdint>

namespace orla {

/// Frames per engine block; the host buffer is cut into blocks of at most this many frames.
constexpr int32_t kBlockFrames = 16;
constexpr int kInputPlaneCount = 7;
constexpr int kOutputPlaneCount = 6;

/// Plane indices. Output plane k is input plane k for k < 6; Cs is input only and never carries signal.
enum Plane : int {
  kPlaneL = 0,
  kPlaneR = 1,
  kPlaneLs = 2,
  kPlaneRs = 3,
  kPlaneC = 4,
  kPlaneLfe = 5,
  kPlaneCs = 6,
};

}  // namespace orla
