/*
 * Connects the wrapper base's hooks to one technology record set, which the object holds from
 * construction to destruction. Public calls enter through the base, which takes its lock and then
 * calls the hooks, so nothing here locks. The blob hooks are not overridden, so blob parameters
 * get the base's answer, false.
 */
#include "wrapper/orla_lib.h"

namespace orla {

const unsigned char kTechnologyId[16] = {0x79, 0x4D, 0x58, 0x33, 0xA6, 0xB7, 0x8F, 0x4A,
                                         0xA1, 0xC8, 0x06, 0x94, 0xD3, 0x7C, 0x12, 0xB4};

ZelTechWrapperORLA_Lib::ZelTechWrapperORLA_Lib() : tech_(createTechnology()) {}

// Runs before the base's own destructor, which drops queued changes without applying them, so none
// reaches the destroyed records.
ZelTechWrapperORLA_Lib::~ZelTechWrapperORLA_Lib() { destroyTechnology(tech_); }

OrlaTechnologyId ORLA_THISCALL ZelTechWrapperORLA_Lib::GetTechnologyId() { return kTechnologyId; }

bool ZelTechWrapperORLA_Lib::ConfigureImpl(uint32_t sampleRate, uint32_t inputChannels,
                                           uint32_t outputChannels, bool enableAllBlocks) {
  return configure(tech_, sampleRate, inputChannels, outputChannels, enableAllBlocks);
}

bool ZelTechWrapperORLA_Lib::SetParameterImpl(ParameterId id, int32_t value) {
  return setParameter(tech_, id, value);
}

bool ZelTechWrapperORLA_Lib::GetParameterImpl(ParameterId id, int32_t* value) {
  return getParameter(tech_, id, value);
}

bool ZelTechWrapperORLA_Lib::ProcessImpl(const float* input, uint32_t frames, float* output) {
  // The channel counts the base recorded for the last accepted configuration (0 while there is none).
  return process(tech_, configuredInputChannels_.load(std::memory_order_relaxed),
                 configuredOutputChannels_.load(std::memory_order_relaxed), input, frames, output);
}

}  // namespace orla
