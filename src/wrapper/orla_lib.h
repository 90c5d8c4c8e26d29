// The surround technology object: the concrete wrapper class that glues the implementation hooks of the
// wrapper base to the technology's records and operations.
#pragma once

#include <cstdint>

#include "tech/technology.h"
#include "wrapper/tech_wrapper.h"

namespace orla {

/// {33584D79-B7A6-4A8F-A1C8-0694D37C12B4} in GUID byte layout.
extern const unsigned char kTechnologyId[16];

class ZelTechWrapperORLA_Lib final : public ZelTechWrapper {
 public:
  ZelTechWrapperORLA_Lib();
  ~ZelTechWrapperORLA_Lib() override;

  OrlaTechnologyId ORLA_THISCALL GetTechnologyId() override;

  /// The technology's records, for the tests.
  Technology& technology() noexcept { return tech_; }
  const Technology& technology() const noexcept { return tech_; }

 protected:
  bool ConfigureImpl(uint32_t sampleRate, uint32_t inputChannels, uint32_t outputChannels,
                     bool enableAllBlocks) override;
  bool SetParameterImpl(ParameterId id, int32_t value) override;
  bool GetParameterImpl(ParameterId id, int32_t* value) override;
  bool ProcessImpl(const float* input, uint32_t frames, float* output) override;

 private:
  Technology tech_;
};

}  // namespace orla
