/* Compiled by clang in MSVC mode only (freestanding, no Windows headers): the header's C view as a host
 * built with Microsoft's tools sees it, once with the thiscall attribute and once in the fastcall form that
 * Microsoft's C compiler takes. Each operation must sit in its MSVC slot. */
#include <stddef.h>

#include "orla/orla.h"

#define SLOT_AT(field, slot) \
  _Static_assert(offsetof(IZelTechWrapperVtbl, field) == (slot) * sizeof(void*), #field " in slot " #slot)
SLOT_AT(ScalarDeletingDestructor, 0);
SLOT_AT(IsConfigured, 1);
SLOT_AT(SetDeferredMode, 2);
SLOT_AT(ApplyDeferred, 3);
SLOT_AT(Configure, 4);
SLOT_AT(SetParameterBlob, 5);
SLOT_AT(SetParameter, 6);
SLOT_AT(GetParameterBlob, 7);
SLOT_AT(GetParameter, 8);
SLOT_AT(Process, 9);
SLOT_AT(GetTechnologyId, 10);
SLOT_AT(Reserved1, 11);
SLOT_AT(Reserved2, 12);
_Static_assert(sizeof(IZelTechWrapperVtbl) == 13 * sizeof(void*), "13 slots");

bool renderOnce(IZelTechWrapper* o, const float* in, float* out) {
  int32_t v = 0;
  return orla_configure(o, 48000, 6, 2, true) && orla_set(o, ORLA_PARAM_OUTPUT_MODE, 1) &&
         orla_get(o, ORLA_PARAM_OUTPUT_MODE, &v) && orla_process(o, in, 16, out) && orla_is_configured(o) == 1;
}
