// The engine's entry for one block: input gating and gain, the virtualizer or the disabled-path down-mix,
// and the output stage with the output gain on the planes the output mode produces.
#pragma once

#include <cstdint>

#include "engine/control_block.h"
#include "virtualizer/layouts.h"
#include "virtualizer/plane_layout.h"

namespace orla {

void runEngine(float* const* inputPlanes, ControlBlock& cb, float* const* outputPlanes, float* work,
               int32_t n) noexcept;
void disabledDownmix(float* const* outputPlanes, float* const* inputPlanes, const ControlBlock& cb,
                     int32_t n) noexcept;

}  // namespace orla
