// Compiled by clang in MSVC mode only, to print the virtual table layout that a host built with
// Microsoft's compiler derives from the public header.
#include "orla/orla.h"

struct MsvcHostView final : IZelTechWrapperEx {
  ~MsvcHostView() override;
  int32_t ORLA_THISCALL IsConfigured() override { return 0; }
  void ORLA_THISCALL SetDeferredMode(bool) override {}
  void ORLA_THISCALL ApplyDeferred() override {}
  bool ORLA_THISCALL Configure(uint32_t, uint32_t, uint32_t, bool) override { return false; }
  bool ORLA_THISCALL SetParameterBlob(uint32_t, const void*, uint32_t) override { return false; }
  bool ORLA_THISCALL SetParameter(uint32_t, int32_t) override { return false; }
  bool ORLA_THISCALL GetParameterBlob(uintptr_t, uintptr_t, uintptr_t) override { return false; }
  bool ORLA_THISCALL GetParameter(uint32_t, int32_t*) override { return false; }
  bool ORLA_THISCALL Process(const float*, uint32_t, float*) override { return false; }
  OrlaTechnologyId ORLA_THISCALL GetTechnologyId() override { return nullptr; }
  void ORLA_THISCALL Reserved1() override {}
  void ORLA_THISCALL Reserved2() override {}
};

MsvcHostView::~MsvcHostView() {}

// What `delete p` compiles to in such a host: slot 0 with flags 1.
void destroyLikeAnMsvcHost(IZelTechWrapper* p) { delete p; }
