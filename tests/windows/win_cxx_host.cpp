// A host compiled by mingw-w64's GCC against the public header and the DLL's import library: every
// operation is called by name, so a slot the header placed differently from the DLL would show here.
#include <cstdio>
#include <cstring>

#include "host_scenario.h"
#include "orla/orla.h"

namespace {

int failures = 0;

// Counts a failure and carries on, so one run can report several broken slots; main turns a
// nonzero count into exit status 1.
void check(bool ok, const char* what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what);
  }
}

const unsigned char kIdentifier[16] = {0x79, 0x4D, 0x58, 0x33, 0xA6, 0xB7, 0x8F, 0x4A,
                                       0xA1, 0xC8, 0x06, 0x94, 0xD3, 0x7C, 0x12, 0xB4};

}  // namespace

int main() {
  static_assert(ORLA_MSVC_DELETING_DESTRUCTOR == 1, "a GCC Windows host declares the single slot-0 entry");
  IZelTechWrapper* object = ZelCreateTechInstance();
  // The cast is unchecked: it holds only while the factory's object implements the extended
  // interface, which the Reserved calls below need.
  auto* extended = static_cast<IZelTechWrapperEx*>(object);
  check(object->IsConfigured() == 0, "IsConfigured on a new object");
  check(std::memcmp(object->GetTechnologyId(), kIdentifier, 16) == 0, "GetTechnologyId");
  check(!object->Configure(48000, 3, 2, true), "Configure refuses 3 inputs");
  check(object->Configure(48000, 6, 2, true) && object->IsConfigured() == 1, "Configure accepts 5.1 to stereo");

  int32_t v = 0;
  check(object->GetParameter(13, &v) && v == 60, "GetParameter reads the surround level default");
  check(!object->SetParameterBlob(7, nullptr, 0), "SetParameterBlob refused in immediate mode");
  check(!object->GetParameterBlob(0, 0, 0), "GetParameterBlob refused");
  // Each SetDeferredMode call also discards whatever is still queued, so ApplyDeferred has to run
  // before the mode is switched back below.
  object->SetDeferredMode(true);
  check(object->SetParameter(13, 25), "SetParameter queues in deferred mode");
  check(object->GetParameter(13, &v) && v == 60, "a queued change is not yet visible");
  object->ApplyDeferred();
  check(object->GetParameter(13, &v) && v == 25, "ApplyDeferred applies it");
  object->SetDeferredMode(false);
  extended->Reserved1();
  extended->Reserved2();
  check(object->IsConfigured() == 1, "the reserved slots change nothing");

  // Sized for the 6-in, 2-out configuration accepted above: 64 frames take 64 * 6 = 384 input
  // floats and give 64 * 2 = 128 output floats.
  static float input[64 * 6], output[64 * 2];
  orlaHostFillNoise(input, 64, 6, 7u);
  check(object->Process(input, 64, output), "Process 64 frames");
  // Flag 1 makes slot 0 free the object as well as destroy it, so object and extended both dangle
  // afterwards.
  object->ScalarDeletingDestructor(1);

  IZelTechWrapper* second = ZelCreateTechInstance();
  check(second != nullptr && second->IsConfigured() == 0, "a second object");
  // This object leaves through the exported function instead, which also accepts null.
  ZelDestroyTechInstance(second);
  ZelDestroyTechInstance(nullptr);

  if (failures != 0) {
    std::printf("%d check(s) failed\n", failures);
    return 1;
  }
  std::printf("all C++ host checks passed\n");
  return 0;
}
