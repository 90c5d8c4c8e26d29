#include "virtualizer/layouts.h"

namespace orla {
namespace {

// In InputLayout order. Every layout carries LFE and none carries Cs.
constexpr LayoutRow kLayoutRows[kInputLayoutCount] = {
    // stereo
    {{1, 1, 0, 0, 0, 1, 0}, 0.63f, 0.355f, 1.41f, 0.282f, false, true},
    // quadraphonic
    {{1, 1, 1, 1, 0, 1, 0}, 0.63f, 0.355f, 2.82f, 0.282f, false, false},
    // 5.1
    {{1, 1, 1, 1, 1, 1, 0}, 0.63f, 0.71f, 2.82f, 0.282f, true, false},
    // stereo through the network
    {{1, 1, 0, 0, 0, 1, 0}, 0.63f, 0.355f, 1.41f, 0.282f, false, true},
};

}  // namespace

const LayoutRow& layoutRow(InputLayout layout) noexcept { return kLayoutRows[static_cast<int>(layout)]; }

}  // namespace orla
