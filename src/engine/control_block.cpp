#include "engine/control_block.h"

namespace orla {

namespace {

constexpr float kInputGain = 0.5f;
constexpr float kOutputGain = 1.0f;
constexpr float kBypassGain = 0.71f;

}  // namespace

void initialize(ControlBlock& cb) noexcept {
  // The record arrives as raw memory: give every field a defined value before the defaults.
  cb = ControlBlock{};
  loadDefaults(cb);
}

void loadDefaults(ControlBlock& cb) noexcept {
  loadVirtualizerDefaults(cb);
  cb.processingEnabled = 1;
  cb.inputGain = kInputGain;
  cb.outputGain = kOutputGain;
  cb.bypassGain = kBypassGain;
}

}  // namespace orla
