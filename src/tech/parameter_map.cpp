#include "tech/orla_lib.h"
// PLACEHOLDER: bodies arrive with the parameter map.
namespace orla {
bool ZelTechWrapperORLA_Lib::SetParameterImpl(uint32_t, int32_t) { return false; }
bool ZelTechWrapperORLA_Lib::GetParameterImpl(uint32_t, int32_t*) { return false; }
}  // namespace orla
