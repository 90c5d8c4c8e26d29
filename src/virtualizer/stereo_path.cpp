#include "virtualizer/stereo_path.h"
// PLACEHOLDER: bodies arrive with the virtualizer.
namespace orla {
void runStereoPath(StereoPathSettings&, float*, float*, float*, int32_t) noexcept {}
}  // namespace orla
