#include "engine/control_block.h"
// PLACEHOLDER: bodies arrive with the engine core.
namespace orla {
void initialize(ControlBlock&) noexcept {}
void loadDefaults(ControlBlock&) noexcept {}
void copySettings(ControlBlock&, const ControlBlock&) noexcept {}
void setOutputMask(ControlBlock& cb, int32_t mask) noexcept { cb.outputMask = mask; }
void selectCrossover(ControlBlock&) noexcept {}
}  // namespace orla
