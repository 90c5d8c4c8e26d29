// The multichannel virtualizer: the stereo branch into the stereo path, or the virtual-surround network
// with its shapers, center, front and LFE blocks and the bass-management crossover.
#pragma once

#include <cstdint>

#include "engine/control_block.h"

namespace orla {

struct LayoutRow {
  float diffGain;
  float centerGain;
  float surroundDiffGain;
  float surroundSumGain;
  int32_t hasCenter;
  int32_t synthSurrounds;
};
/// Rows indexed by input layout code 0..8 (rows other than 1, 3, 6, 8 are never used).
extern const LayoutRow layoutTable[9];

void runVirtualizer(ControlBlock& cb, float* const* inputPlanes, float* const* outputPlanes, float* work,
                    int32_t n) noexcept;

}  // namespace orla
