#include "tech/orla_lib.h"
// PLACEHOLDER: bodies arrive with the block processing loop.
namespace orla {
bool ZelTechWrapperORLA_Lib::ProcessImpl(const float*, uint32_t, float*) { return false; }
}  // namespace orla
