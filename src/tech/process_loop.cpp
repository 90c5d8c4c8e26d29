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
#include "blocks/lanes.h"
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

// Four frames at a time: C vectors of four consecutive host floats split into one vector of four frames per
// channel, and joined back. Lanes are only moved (lanes 0-3 of the first operand, 4-7 of the second), so
// every value is the one the scalar loop forms.
template <int C>
struct Frames4;

template <>
struct Frames4<2> {
  static void split(const Lanes4* v, Lanes4* ch) noexcept {
    ch[0] = shuffle<0, 2, 4, 6>(v[0], v[1]);
    ch[1] = shuffle<1, 3, 5, 7>(v[0], v[1]);
  }
  static void join(const Lanes4* ch, Lanes4* v) noexcept {
    v[0] = shuffle<0, 4, 1, 5>(ch[0], ch[1]);
    v[1] = shuffle<2, 6, 3, 7>(ch[0], ch[1]);
  }
};

template <>
struct Frames4<4> {
  // Four frames of four channels are a 4 x 4 block: the split is its transpose.
  static void split(const Lanes4* v, Lanes4* ch) noexcept {
    for (int k = 0; k < 4; ++k) ch[k] = v[k];
    transpose(ch[0], ch[1], ch[2], ch[3]);
  }
};

template <>
struct Frames4<6> {
  // Channel pair k of frames 0 and 1 is in a[k], of frames 2 and 3 in b[k] (frame-major within a pair).
  static void split(const Lanes4* v, Lanes4* ch) noexcept {
    const Lanes4 a[3] = {shuffle<0, 1, 6, 7>(v[0], v[1]), shuffle<2, 3, 4, 5>(v[0], v[2]), shuffle<0, 1, 6, 7>(v[1], v[2])};
    const Lanes4 b[3] = {shuffle<0, 1, 6, 7>(v[3], v[4]), shuffle<2, 3, 4, 5>(v[3], v[5]), shuffle<0, 1, 6, 7>(v[4], v[5])};
    for (int k = 0; k < 3; ++k) {
      ch[2 * k] = shuffle<0, 2, 4, 6>(a[k], b[k]);
      ch[2 * k + 1] = shuffle<1, 3, 5, 7>(a[k], b[k]);
    }
  }
  static void join(const Lanes4* ch, Lanes4* v) noexcept {
    Lanes4 a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = shuffle<0, 4, 1, 5>(ch[2 * k], ch[2 * k + 1]);
      b[k] = shuffle<2, 6, 3, 7>(ch[2 * k], ch[2 * k + 1]);
    }
    v[0] = shuffle<0, 1, 4, 5>(a[0], a[1]);
    v[1] = shuffle<0, 1, 6, 7>(a[2], a[0]);
    v[2] = shuffle<2, 3, 6, 7>(a[1], a[2]);
    v[3] = shuffle<0, 1, 4, 5>(b[0], b[1]);
    v[4] = shuffle<0, 1, 6, 7>(b[2], b[0]);
    v[5] = shuffle<2, 3, 6, 7>(b[1], b[2]);
  }
};

// Host frames of C channels into the planes the positions map to, with the engine's input stage on the
// way: an infinity or NaN from the host is read as 0 (it would otherwise poison every filter it reaches),
// and with processing on every value takes the input gain. Four frames at a time, the rest one by one.
template <int C, bool gained>
void spreadFinite(const float* in, float* const* planes, const int* map, float gain, uint32_t n) noexcept {
  float* p[C];
  for (int j = 0; j < C; ++j) p[j] = planes[map[j]];
  const Lanes4 g = splat(gain);
  auto group = [&](uint32_t i) {
    Lanes4 v[C], ch[C];
    for (int k = 0; k < C; ++k) {
      const Lanes4 x = finiteOrZero(load4(in + static_cast<std::size_t>(i) * C + 4 * k));
      v[k] = gained ? x * g : x;
    }
    Frames4<C>::split(v, ch);
    for (int j = 0; j < C; ++j) store4(p[j] + i, ch[j]);
  };
  if (n == kBlockFrames) {
    for (uint32_t i = 0; i < kBlockFrames; i += 4) group(i);
    return;
  }
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) group(i);
  for (; i < n; ++i) {
    for (int j = 0; j < C; ++j) {
      const float x = finiteOrZero(in[static_cast<std::size_t>(i) * C + j]);
      p[j][i] = gained ? x * gain : x;
    }
  }
}

// Planes back into host frames of C channels, with the engine's output stage on the way: each written value
// takes the output gain (with processing on) and is tested. Non-zero when any written value is an infinity
// or NaN.
template <int C, bool gained>
uint32_t gatherFinite(float* const* planes, const int* map, float gain, float* out, uint32_t n) noexcept {
  const float* p[C];
  for (int j = 0; j < C; ++j) p[j] = planes[map[j]];
  const Lanes4 g = splat(gain);
  Bits4 flags = {0, 0, 0, 0};
  auto group = [&](uint32_t i) {
    Lanes4 ch[C], v[C];
    for (int j = 0; j < C; ++j) {
      const Lanes4 x = load4(p[j] + i);
      ch[j] = gained ? x * g : x;
      flags |= nonFiniteMask(ch[j]);
    }
    Frames4<C>::join(ch, v);
    for (int k = 0; k < C; ++k) store4(out + static_cast<std::size_t>(i) * C + 4 * k, v[k]);
  };
  if (n == kBlockFrames) {
    for (uint32_t i = 0; i < kBlockFrames; i += 4) group(i);
    return anyLane(flags);
  }
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) group(i);
  uint32_t any = anyLane(flags);
  for (; i < n; ++i) {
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
uint32_t scaledFlags(const float* x, float gain, uint32_t n) noexcept {
  const Lanes4 g = splat(gain);
  Bits4 flags = {0, 0, 0, 0};
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) flags |= nonFiniteMask(load4(x + i) * g);
  uint32_t any = anyLane(flags);
  for (; i < n; ++i) any |= nonFiniteFlag(x[i] * gain);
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
        map_(cIn == 4 ? kFourChannelMap : kSixChannelMap) {
    const LayoutRow& row = layoutRow(cb_.inputLayout);
    // Planes that take one value for the whole block: those the layout gates to silence (supplied or not),
    // and those the host does not supply, silence through the input gain where the layout carries them.
    int supplied = 0;
    for (uint32_t j = 0; j < cIn; ++j) supplied |= 1 << map_[j];
    const float silence = enabled_ ? 0.0f * inGain_ : 0.0f;
    for (int i = 0; i < kInputPlaneCount; ++i) {
      if (row.carries[i] == 0) {
        constant_[constantCount_++] = {i, 0.0f};
      } else if ((supplied & (1 << i)) == 0) {
        constant_[constantCount_++] = {i, silence};
      }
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
    // The configured count is 2, 4 or 6.
    if (cIn_ == 2) {
      spread<2>(planes, n);
    } else if (cIn_ == 4) {
      spread<4>(planes, n);
    } else {
      spread<6>(planes, n);
    }
    input_ += static_cast<std::size_t>(n) * cIn_;
    // After the spreading: a gated plane is silent even where the host supplies it.
    for (int k = 0; k < constantCount_; ++k) {
      float* x = planes[constant_[k].plane];
      const float v = constant_[k].value;
      forRun(len, [=](int32_t i) { x[i] = v; });
    }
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
      for (int k = 0; k < unwrittenCount_; ++k) nonFinite |= scaledFlags(planes[unwritten_[k]], outGain_, n);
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
  struct ConstantPlane {
    int plane;
    float value;
  };
  ConstantPlane constant_[kInputPlaneCount] = {};
  int constantCount_ = 0;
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
    // The configured count is 2, 4 or 6. An infinity or NaN from the host is read as 0 here; the gating and
    // the gains are the engine's own, at its rate.
    if (cIn == 2) {
      spreadFinite<2, false>(input, planes, map, 1.0f, n);
    } else if (cIn == 4) {
      spreadFinite<4, false>(input, planes, map, 1.0f, n);
    } else {
      spreadFinite<6, false>(input, planes, map, 1.0f, n);
    }
    input += static_cast<std::size_t>(n) * cIn;

    runEngineAtRate(cb, *e.rateBlock, *e.coeffBlock, *e.stateBlock, planes, e.enginePlanes,
                    static_cast<int32_t>(n));

    // The rate stage has applied the output stage; its test result is not needed here.
    if (sixChannelWriting) {  // only ever with six output channels
      gatherFinite<6, false>(planes, kSixChannelMap, 1.0f, output, n);
    } else {
      gatherStereoFinite<false>(planes, 1.0f, output, cOut, n);
    }
    output += static_cast<std::size_t>(n) * cOut;
    frames -= n;
  }
  return true;
}

}  // namespace orla
