#include "engine/io_stage.h"
// PLACEHOLDER: bodies arrive with the engine core.
namespace orla {
const int32_t channelEnableTable[9][kInputPlaneCount] = {};
void runEngine(float* const*, ControlBlock&, float* const*, float*, int32_t) noexcept {}
void disabledDownmix(float* const*, float* const*, const ControlBlock&, int32_t) noexcept {}
}  // namespace orla
