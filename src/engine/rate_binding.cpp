#include "engine/rate_binding.h"
// PLACEHOLDER: bodies arrive with the engine core.
namespace orla {
void bindRateClass(ControlBlock& cb, StateBlock& sb, RateClass) noexcept { cb.stateBlock = &sb; }
void bindStereoPath(StereoPathSettings&, StereoPathState&, RateClass) noexcept {}
void initEngineState(ControlBlock&) noexcept {}
}  // namespace orla
