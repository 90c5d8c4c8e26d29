// The library's two exported functions.
#include "orla/orla.h"
#include "wrapper/orla_lib.h"

extern "C" ORLA_EXPORT IZelTechWrapper* ORLA_CDECL ZelCreateTechInstance(void) {
  return new orla::ZelTechWrapperORLA_Lib();
}

extern "C" ORLA_EXPORT void ORLA_CDECL ZelDestroyTechInstance(IZelTechWrapper* object) {
  // A null object is accepted and ignored.
  if (object == nullptr) return;
#if ORLA_MSVC_DELETING_DESTRUCTOR
  // Flag bit 1 asks for the storage to be freed too, matching the plain delete of the other
  // branch.
  object->ScalarDeletingDestructor(1);
#else
  delete object;
#endif
}
