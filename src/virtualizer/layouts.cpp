#include "virtualizer/layouts.h"

namespace orla {
namespace {

constexpr float single(double x) { return static_cast<float>(x); }

constexpr float kDifference = single(layout_gains::kDifference);
constexpr float kCenterOfSum = single(layout_gains::kCenterOfSum);
constexpr float kCenterOfCenter = single(layout_gains::kCenterOfCenter);
constexpr float kSurroundDiffOfFront = single(layout_gains::kSurroundDiffOfFront);
constexpr float kSurroundDiff = single(layout_gains::kSurroundDiff);
constexpr float kSurroundSum = single(layout_gains::kSurroundSum);

// In InputLayout order. Every layout carries LFE and none carries Cs.
constexpr LayoutRow kLayoutRows[kInputLayoutCount] = {
    // stereo
    {{1, 1, 0, 0, 0, 1, 0}, kDifference, kCenterOfSum, kSurroundDiffOfFront, kSurroundSum, false, true},
    // quadraphonic
    {{1, 1, 1, 1, 0, 1, 0}, kDifference, kCenterOfSum, kSurroundDiff, kSurroundSum, false, false},
    // 5.1
    {{1, 1, 1, 1, 1, 1, 0}, kDifference, kCenterOfCenter, kSurroundDiff, kSurroundSum, true, false},
    // stereo through the network
    {{1, 1, 0, 0, 0, 1, 0}, kDifference, kCenterOfSum, kSurroundDiffOfFront, kSurroundSum, false, true},
};

}  // namespace

const LayoutRow& layoutRow(InputLayout layout) noexcept { return kLayoutRows[static_cast<int>(layout)]; }

}  // namespace orla
