// The block loop: cuts the host's interleaved buffer into blocks of at most 16 frames, spreads each block
// over the engine's planes, runs the engine once per block and gathers the planes back into the host's
// interleaved output. At the host's own rate the engine's input stage (the finite test, the gating and the
// input gain) is done in the spreading and its output stage (the output gain and the finite test) in the
// gathering, each value formed by the same operations as engine/io_stage.cpp forms it. Runs under the
// object's lock; allocates nothing.
#include <algorithm>
#include <cstdint>

#include "blocks/buffer_ops.h"
#include "blocks/finite.h"
#include "engine/healing.h"
#include "engine/io_stage.h"
#include "engine/sample_rate.h"
#include "tech/technology.h"
#include "virtualizer/layouts.h"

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

// The same spreading with the engine's input stage on the way: an infinity or NaN from the host is read
// as 0 (it would otherwise poison every filter it reaches), and with processing on every value takes the
// input gain. Planes the layout gates to silence are cleared by the caller afterwards.
template <int C, bool gained>
void spreadFinite(const float* in, float* const* planes, const int* map, float gain, uint32_t n) noexcept {
  float* p[C];
  for (int j = 0; j < C; ++j) p[j] = planes[map[j]];
  for (uint32_t i = 0; i < n; ++i) {
    for (int j = 0; j < C; ++j) {
      const float x = finiteOrZero(in[static_cast<std::size_t>(i) * C + j]);
      p[j][i] = gained ? x * gain : x;
    }
  }
}

// The gathering with the engine's output stage on the way: each written value takes the output gain (with
// processing on) and is tested. Non-zero when any written value is an infinity or NaN.
template <int C, bool gained>
uint32_t gatherFinite(float* const* planes, const int* map, float gain, float* out, uint32_t n) noexcept {
  const float* p[C];
  for (int j = 0; j < C; ++j) p[j] = planes[map[j]];
  uint32_t any = 0;
  for (uint32_t i = 0; i < n; ++i) {
    for (int j = 0; j < C; ++j) {
      const float y = gained ? p[j][i] * gain : p[j][i];
      out[static_cast<std::size_t>(i) * C + j] = y;
      any |= nonFiniteFlag(y);
    }
  }
  return any;
}

// Stereo writing with the output stage: L and R, then silence in the other cOut - 2 channels.
template <bool gained>
uint32_t gatherStereoFinite(float* const* planes, float gain, float* out, uint32_t cOut, uint32_t n) noexcept {
  static constexpr int kFront[2] = {kPlaneL, kPlaneR};
  if (cOut == 2) return gatherFinite<2, gained>(planes, kFront, gain, out, n);
  const float* l = planes[kPlaneL];
  const float* r = planes[kPlaneR];
  uint32_t any = 0;
  for (uint32_t i = 0; i < n; ++i) {
    float* frame = out + static_cast<std::size_t>(i) * cOut;
    const float yl = gained ? l[i] * gain : l[i];
    const float yr = gained ? r[i] * gain : r[i];
    frame[0] = yl;
    frame[1] = yr;
    any |= nonFiniteFlag(yl) | nonFiniteFlag(yr);
    for (uint32_t k = 2; k < cOut; ++k) frame[k] = 0.0f;
  }
  return any;
}

// The output test of a plane the engine produces but the host does not receive: its values with the output
// gain, unstored.
uint32_t scaledFlags(const float* x, float gain, int32_t n) noexcept {
  uint32_t any = 0;
  forRun(n, [&](int32_t i) { any |= nonFiniteFlag(x[i] * gain); });
  return any;
}

// The host's buffers as the engine's stream of blocks at the host's own rate: the engine's input stage
// fused with the spreading, its output stage with the gathering. What a call's blocks share is worked out
// once, at the start of the call.
class HostRateStream final : public BlockStream {
 public:
  HostRateStream(EngineInstance& e, uint32_t cIn, uint32_t cOut, const float* input, uint32_t frames,
                 float* output) noexcept
      : state_(*e.stateBlock),
        cb_(*e.controlBlock),
        input_(input),
        output_(output),
        frames_(frames),
        cIn_(cIn),
        cOut_(cOut),
        enabled_(cb_.processingEnabled != 0),
        sixChannelWriting_(cb_.outputMode == OutputMode::kSixChannel),  // only with six outputs
        inGain_(cb_.inputGain),
        outGain_(cb_.outputGain),
        map_(cIn == 4 ? kFourChannelMap : kSixChannelMap),
        unsupplied_(cIn == 2 ? kUnsuppliedOfTwo : kUnsuppliedOfFour),
        unsuppliedCount_(cIn == 2 ? 4 : (cIn == 4 ? 2 : 0)) {
    const LayoutRow& row = layoutRow(cb_.inputLayout);
    // Planes the host does not supply: silence, through the input gain where the layout carries them.
    for (int k = 0; k < unsuppliedCount_; ++k) {
      unsuppliedValue_[k] = enabled_ && row.carries[unsupplied_[k]] != 0 ? 0.0f * inGain_ : 0.0f;
    }
    // Planes the layout gates to silence.
    for (int i = 0; i < kInputPlaneCount; ++i) {
      if (row.carries[i] == 0) gated_[gatedCount_++] = i;
    }
    // Planes the engine produces and the host does not receive, tested with the output gain.
    if (enabled_ && !sixChannelWriting_) {
      const int32_t produced = producedPlaneBits(cb_.outputMode);
      for (int k = kPlaneLs; k < kOutputPlaneCount; ++k) {
        if ((produced & (1 << k)) != 0) unwritten_[unwrittenCount_++] = k;
      }
    }
  }

  int32_t fill(float* const* planes) noexcept override {
    if (frames_ == 0) return -1;
    const uint32_t n = std::min<uint32_t>(frames_, kBlockFrames);
    const int32_t len = static_cast<int32_t>(n);
    for (int k = 0; k < unsuppliedCount_; ++k) {
      float* x = planes[unsupplied_[k]];
      const float v = unsuppliedValue_[k];
      forRun(len, [=](int32_t i) { x[i] = v; });
    }
    // The configured count is 2, 4 or 6.
    if (cIn_ == 2) {
      spread<2>(planes, n);
    } else if (cIn_ == 4) {
      spread<4>(planes, n);
    } else {
      spread<6>(planes, n);
    }
    input_ += static_cast<std::size_t>(n) * cIn_;
    for (int k = 0; k < gatedCount_; ++k) clearRun(planes[gated_[k]], len);
    return len;
  }

  void drain(float* const* planes, int32_t len) noexcept override {
    const uint32_t n = static_cast<uint32_t>(len);
    uint32_t nonFinite = 0;
    if (sixChannelWriting_) {
      if (enabled_) {
        nonFinite = gatherFinite<6, true>(planes, kSixChannelMap, outGain_, output_, n);
      } else {
        // With processing off the planes past the front pair are silent.
        for (int k = kPlaneLs; k < kOutputPlaneCount; ++k) clearRun(planes[k], len);
        nonFinite = gatherFinite<6, false>(planes, kSixChannelMap, outGain_, output_, n);
      }
    } else {
      nonFinite = enabled_ ? gatherStereoFinite<true>(planes, outGain_, output_, cOut_, n)
                           : gatherStereoFinite<false>(planes, outGain_, output_, cOut_, n);
      for (int k = 0; k < unwrittenCount_; ++k) nonFinite |= scaledFlags(planes[unwritten_[k]], outGain_, len);
    }
    if ((nonFinite | nonFiniteStateFlags(cb_, state_)) != 0) {
      healBlock(state_, planes, len);
      std::fill(output_, output_ + static_cast<std::size_t>(n) * cOut_, 0.0f);
    }
    output_ += static_cast<std::size_t>(n) * cOut_;
    frames_ -= n;
  }

 private:
  template <int C>
  void spread(float* const* planes, uint32_t n) noexcept {
    if (enabled_) {
      spreadFinite<C, true>(input_, planes, map_, inGain_, n);
    } else {
      spreadFinite<C, false>(input_, planes, map_, inGain_, n);
    }
  }

  StateBlock& state_;
  const ControlBlock& cb_;
  const float* input_;
  float* output_;
  uint32_t frames_;
  const uint32_t cIn_, cOut_;
  const bool enabled_, sixChannelWriting_;
  const float inGain_, outGain_;
  const int* const map_;
  const int* const unsupplied_;
  const int unsuppliedCount_;
  float unsuppliedValue_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int gated_[kInputPlaneCount] = {};
  int gatedCount_ = 0;
  int unwritten_[kOutputPlaneCount] = {};
  int unwrittenCount_ = 0;
};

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

  if (e.rateBlock->factor <= 1) {
    HostRateStream stream(e, cIn, cOut, input, frames, output);
    runEngineBlocks(cb, *e.coeffBlock, *e.stateBlock, e.planes, stream);
    return true;
  }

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
