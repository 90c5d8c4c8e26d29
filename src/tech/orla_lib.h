// The surround technology object: owns one engine, configures it, maps the 24 parameters and runs the
// block processing loop over the host's buffers.
#pragma once

#include <cstdint>

#include "tech/engine_instance.h"
#include "wrapper/tech_wrapper.h"

namespace orla {

/// A parameter number, 0 to 23 (the ORLA_PARAM_ ids of the public header); any other value is refused.
using ParameterId = uint32_t;

/// {33584D79-B7A6-4A8F-A1C8-0694D37C12B4} in GUID byte layout.
extern const unsigned char kTechnologyId[16];

class ZelTechWrapperORLA_Lib final : public ZelTechWrapper {
 public:
  ZelTechWrapperORLA_Lib();
  ~ZelTechWrapperORLA_Lib() override;

  OrlaTechnologyId ORLA_THISCALL GetTechnologyId() override;

  /// The engine, for the tests.
  EngineInstance& engine() noexcept { return *engine_; }
  bool sixChannelAllowed() const noexcept { return sixChannelAllowed_; }
  float savedShelfLevel() const noexcept { return savedShelfLevel_; }
  bool shelfLevelSaved() const noexcept { return shelfLevelSaved_; }

 protected:
  bool ConfigureImpl(uint32_t sampleRate, uint32_t inputChannels, uint32_t outputChannels,
                     bool enableAllBlocks) override;
  bool SetParameterImpl(ParameterId id, int32_t value) override;
  bool GetParameterImpl(ParameterId id, int32_t* value) override;
  bool ProcessImpl(const float* input, uint32_t frames, float* output) override;

 private:
  void setStereoShelfLevels(float level) noexcept;

  EngineInstance* engine_;
  bool sixChannelAllowed_;
  // The stereo shelf level set aside while spatial mode 1 pins both shelves to 1.0. Whether a level is
  // saved is its own flag, so that any level the host sets (-1.0 included) survives the pinning;
  // savedShelfLevel_ reads -1.0 while nothing is saved.
  float savedShelfLevel_;
  bool shelfLevelSaved_;
};

}  // namespace orla
