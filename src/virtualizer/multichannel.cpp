#include "virtualizer/multichannel.h"
// PLACEHOLDER: bodies arrive with the virtualizer.
namespace orla {
const LayoutRow layoutTable[9] = {};
void runVirtualizer(ControlBlock&, float* const*, float* const*, float*, int32_t) noexcept {}
}  // namespace orla
