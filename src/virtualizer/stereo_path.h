// The stereo path: bass enhancer, spatial processor, presence pair, shelf pair and limiter, run at a
// quarter of the signal level that is restored after the limiter.
#pragma once

#include <cstdint>

#include "engine/control_block.h"

namespace orla {

/// L and R (n samples) in place; work is six runs of n floats.
void runStereoPath(StereoPathSettings& sp, float* work, float* l, float* r, int32_t n) noexcept;

}  // namespace orla
