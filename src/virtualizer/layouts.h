// Input layouts and output modes, and the one row of routing and network gains per input layout. The host's
// numbers for them (parameters 5 and 6) are converted by the parameter map alone.
#pragma once

#include <cstdint>

#include "virtualizer/plane_layout.h"

namespace orla {

/// Which input planes carry signal and how they are rendered.
enum class InputLayout : int32_t {
  kStereo,         // L, R (and LFE); the stereo path for stereo output, else the network
  kQuad,           // L, R, Ls, Rs (and LFE)
  kFivePointOne,   // L, R, C, Ls, Rs, LFE
  kStereoNetwork,  // L, R (and LFE), always through the network
};
constexpr int kInputLayoutCount = 4;

/// Which outputs the engine renders and how the block loop writes them.
enum class OutputMode : int32_t {
  // A fresh object's mode, which no host value selects: the L, R, Ls, Rs and LFE planes are rendered
  // through the crossover, and the block loop writes L and R to the host's channels as for stereo.
  kFreshFivePlane,
  kSpeakers,    // stereo for loudspeakers: L, R
  kHeadphones,  // stereo for headphones: L, R with the headphone difference equalisers
  kSixChannel,  // L, R, Ls, Rs, C and LFE planes, written as six channels
};

/// Stereo output: the surround feeds are folded into the front pair.
constexpr bool isStereo(OutputMode m) { return m == OutputMode::kSpeakers || m == OutputMode::kHeadphones; }
/// Multichannel output: surround and LFE planes of their own, with the bass-management crossover.
constexpr bool isMultichannel(OutputMode m) {
  return m == OutputMode::kFreshFivePlane || m == OutputMode::kSixChannel;
}
/// The center plane is produced (and written) only in the six-channel mode.
constexpr bool producesCenter(OutputMode m) { return m == OutputMode::kSixChannel; }

/// The output planes a mode produces, bit k for plane k: the output stage applies the output gain to these
/// and silences the others (L and R excepted).
constexpr int32_t producedPlaneBits(OutputMode m) {
  switch (m) {
    case OutputMode::kFreshFivePlane:
      return (1 << kPlaneL) | (1 << kPlaneR) | (1 << kPlaneLs) | (1 << kPlaneRs) | (1 << kPlaneLfe);
    case OutputMode::kSixChannel:
      return (1 << kPlaneL) | (1 << kPlaneR) | (1 << kPlaneLs) | (1 << kPlaneRs) | (1 << kPlaneC) |
             (1 << kPlaneLfe);
    case OutputMode::kSpeakers:
    case OutputMode::kHeadphones:
      break;
  }
  return (1 << kPlaneL) | (1 << kPlaneR);
}

/// The network's gains as written, once: the layout rows hold their single-precision roundings, the
/// designer of other rates (virtualizer/network_fit.cpp) fits against these.
namespace layout_gains {
inline constexpr double kDifference = 0.63;          // every layout's diffGain
inline constexpr double kCenterOfSum = 0.355;        // centerGain without a center input (from L + R)
inline constexpr double kCenterOfCenter = 0.71;      // centerGain with one (from C)
inline constexpr double kSurroundDiffOfFront = 1.41;  // surroundDiffGain of the layouts without surrounds
inline constexpr double kSurroundDiff = 2.82;        // surroundDiffGain of the layouts with surrounds
inline constexpr double kSurroundSum = 0.282;        // every layout's surroundSumGain
}  // namespace layout_gains

/// One input layout: which planes carry signal, and the gains of the multichannel network.
struct LayoutRow {
  int32_t carries[kInputPlaneCount];  // per plane L, R, Ls, Rs, C, LFE, Cs: 0 gates it to silence
  float diffGain;                     // on the front difference L - R before the difference shaper
  float centerGain;                   // of the center feed, from C with a center input, else from L + R
  float surroundDiffGain;  // on the shaped surround difference (0.355 instead for synthesized surrounds
                           // with stereo output)
  float surroundSumGain;   // on the shaped surround sum
  bool hasCenter;          // the center feed comes from C, and 0.1 (L + R) joins it
  bool synthSurrounds;     // no surround input: Ls and Rs are made from the front difference
};

/// The row of a layout; every layout has one.
const LayoutRow& layoutRow(InputLayout layout) noexcept;

}  // namespace orla
