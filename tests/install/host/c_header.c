/* The installed header's C view: one object rendered through the orla_ helpers, for main.cpp to compare
 * with the same render made through the C++ interface. */
#include <orla/orla.h>
#include <stddef.h>

int orlaRenderFromC(const float* input, uint32_t frames, float* output) {
  IZelTechWrapper* object = ZelCreateTechInstance();
  int32_t mode = -1;
  bool ok;
  if (object == NULL) return 0;
  ok = orla_configure(object, 44100, 2, 2, true) && orla_is_configured(object) == 1 &&
       orla_set(object, ORLA_PARAM_OUTPUT_MODE, 1) && orla_get(object, ORLA_PARAM_OUTPUT_MODE, &mode) &&
       mode == 1 && orla_process(object, input, frames, output);
  ZelDestroyTechInstance(object);
  return ok ? 1 : 0;
}
