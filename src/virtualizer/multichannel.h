// The multichannel virtualizer: the stereo branch into the stereo path, or the virtual-surround network
// with its shapers, center, front and LFE blocks and the bass-management crossover.
#pragma once

#include <cstdint>

#include "engine/control_block.h"

namespace orla {

void runVirtualizer(ControlBlock& cb, float* const* inputPlanes, float* const* outputPlanes, float* work,
                    int32_t n) noexcept;

}  // namespace orla
