// The block loop: cuts the host's interleaved buffer into blocks of at most 16 frames, spreads each block
// over the engine's planes, runs the engine once per block and gathers the planes back into the host's
// interleaved output. Runs under the object's lock; allocates nothing.
#include <algorithm>
#include <cstdint>

#include "blocks/buffer_ops.h"
#include "blocks/finite.h"
#include "engine/sample_rate.h"
#include "tech/technology.h"

namespace orla {
namespace {

// Host channel position -> plane index. Four-channel input is L, R, Ls, Rs; every other count uses the
// six-channel order L, R, C, LFE, Ls, Rs (two-channel input takes the first two entries). Six-channel
// output is written in the six-channel order too.
constexpr int kFourChannelMap[4] = {kPlaneL, kPlaneR, kPlaneLs, kPlaneRs};
constexpr int kSixChannelMap[6] = {kPlaneL, kPlaneR, kPlaneC, kPlaneLfe, kPlaneLs, kPlaneRs};

// Input planes that a host with this many channels does not supply. They are silenced before every
// block: left alone they would hold the previous block's output and feed it back into the network.
constexpr int kUnsuppliedOfTwo[4] = {kPlaneLs, kPlaneRs, kPlaneC, kPlaneLfe};
constexpr int kUnsuppliedOfFour[2] = {kPlaneC, kPlaneLfe};

// Host frames of C channels into the planes the positions map to, and planes back into host frames: loops
// of a fixed channel count and fixed plane references, which the compiler unrolls and vectorises.
template <int C>
void spreadFrames(const float* in, float* const* planes, const int* map, uint32_t n) noexcept {
  float* p[C];
  for (int j = 0; j < C; ++j) p[j] = planes[map[j]];
  for (uint32_t i = 0; i < n; ++i) {
    for (int j = 0; j < C; ++j) p[j][i] = in[static_cast<std::size_t>(i) * C + j];
  }
}

template <int C>
void gatherFrames(float* const* planes, const int* map, float* out, uint32_t n) noexcept {
  const float* p[C];
  for (int j = 0; j < C; ++j) p[j] = planes[map[j]];
  for (uint32_t i = 0; i < n; ++i) {
    for (int j = 0; j < C; ++j) out[static_cast<std::size_t>(i) * C + j] = p[j][i];
  }
}

// Stereo writing: L and R, then silence in the other cOut - 2 channels.
void gatherStereo(float* const* planes, float* out, uint32_t cOut, uint32_t n) noexcept {
  static constexpr int kFront[2] = {kPlaneL, kPlaneR};
  if (cOut == 2) {
    gatherFrames<2>(planes, kFront, out, n);
    return;
  }
  const float* l = planes[kPlaneL];
  const float* r = planes[kPlaneR];
  for (uint32_t i = 0; i < n; ++i) {
    float* frame = out + static_cast<std::size_t>(i) * cOut;
    frame[0] = l[i];
    frame[1] = r[i];
    for (uint32_t k = 2; k < cOut; ++k) frame[k] = 0.0f;
  }
}

}  // namespace

bool process(Technology& tech, uint32_t cIn, uint32_t cOut, const float* input, uint32_t frames,
             float* output) noexcept {
  // Unconfigured (never, or the last Configure was refused): there is no frame layout and, before the
  // first binding, no engine state to run on. The call changes nothing.
  if (cIn == 0 || cOut == 0) return false;
  if (frames != 0 && (input == nullptr || output == nullptr)) return false;

  EngineInstance& e = *tech.engine;
  ControlBlock& cb = *e.controlBlock;

  // The six-channel output mode only stays in force with exactly six output channels; otherwise it gives
  // way to the speaker mode for good, as if the host had chosen it.
  if (cb.outputMode == OutputMode::kSixChannel && cOut != 6) {
    setOutputMode(cb, OutputMode::kSpeakers);
    deriveCoeffs(cb, *e.coeffBlock);
  }
  const bool sixChannelWriting = cb.outputMode == OutputMode::kSixChannel;

  const int* const map = cIn == 4 ? kFourChannelMap : kSixChannelMap;
  const uint32_t m = std::min<uint32_t>(cIn, 6);
  const int* unsupplied = nullptr;
  int unsuppliedCount = 0;
  if (cIn == 2) {
    unsupplied = kUnsuppliedOfTwo;
    unsuppliedCount = 4;
  } else if (cIn == 4) {
    unsupplied = kUnsuppliedOfFour;
    unsuppliedCount = 2;
  }

  float* const* planes = e.planes;

  while (frames != 0) {
    const uint32_t n = std::min<uint32_t>(frames, kBlockFrames);

    for (int k = 0; k < unsuppliedCount; ++k) clearRun(planes[unsupplied[k]], static_cast<int32_t>(n));
    // The configured count is 2, 4 or 6.
    if (cIn == 2) {
      spreadFrames<2>(input, planes, map, n);
    } else if (cIn == 4) {
      spreadFrames<4>(input, planes, map, n);
    } else {
      spreadFrames<6>(input, planes, map, n);
    }
    input += static_cast<std::size_t>(n) * cIn;
    // An infinity or NaN from the host is read as 0: it would otherwise poison every filter it reaches.
    uint32_t nonFinite = 0;
    for (uint32_t j = 0; j < m; ++j) nonFinite |= nonFiniteFlags(planes[map[j]], static_cast<int32_t>(n));
    if (nonFinite != 0) {
      for (uint32_t j = 0; j < m; ++j) zeroNonFinite(planes[map[j]], static_cast<int32_t>(n));
    }

    runEngineAtRate(cb, *e.rateBlock, *e.coeffBlock, *e.stateBlock, planes, e.enginePlanes,
                    static_cast<int32_t>(n));

    if (sixChannelWriting) {  // only ever with six output channels
      gatherFrames<6>(planes, kSixChannelMap, output, n);
    } else {
      gatherStereo(planes, output, cOut, n);
    }
    output += static_cast<std::size_t>(n) * cOut;
    frames -= n;
  }
  return true;
}

}  // namespace orla
