#include "virtualizer/shaping.h"
// PLACEHOLDER: bodies arrive with the engine core.
namespace orla {
const ShapingCrossoverSets& shapingCrossoverSets(RateClass) noexcept { static ShapingCrossoverSets s{}; return s; }
void differenceShaper(const ControlBlock&, StateBlock&, float*, float*, int32_t) noexcept {}
void surroundShaper(const StateBlock&, float*, float*, float*, int32_t) noexcept {}
}  // namespace orla
