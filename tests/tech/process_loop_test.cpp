// The block loop: host channel routing, sixteen-frame blocks, stereo and six-channel writing, the
// withdrawal of the six-channel mode, refused calls, silent unsupplied planes and in-place buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/io_stage.h"
#include "tech/tech_fixture.h"

namespace orla::test {
namespace {

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> v(n);
  for (float& s : v) s = dist(gen);
  return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

constexpr float kSentinel = -77.0f;

// Processing off with a bypass gain of exactly 1: the down-mix tells which plane each host channel
// reached. L -> (1, 0), R -> (0, 1), Ls -> (0.71, 0), Rs -> (0, 0.71), C and LFE -> (0.71, 0.71); layout 1
// then tells C (gated) from LFE (kept).
TEST(ProcessLoop, HostChannelsReachTheirPlanes) {
  constexpr float c = 0.71f;
  struct Case {
    uint32_t inputs;
    int32_t inputMode;  // parameter 5
    float l[6], r[6];   // down-mix of a unit sample on host channel j alone
  };
  const Case cases[] = {
      {6, 1, {1, 0, c, c, c, 0}, {0, 1, c, c, 0, c}},  // L R C LFE Ls Rs under layout 6
      {6, 0, {1, 0, 0, c, 0, 0}, {0, 1, 0, c, 0, 0}},  // layout 1 gates C, Ls, Rs and keeps LFE
      {4, 3, {1, 0, c, 0}, {0, 1, 0, c}},              // L R Ls Rs under layout 3
      {2, 1, {1, 0}, {0, 1}},
  };
  for (const Case& k : cases) {
    for (uint32_t j = 0; j < k.inputs; ++j) {
      SCOPED_TRACE(testing::Message() << k.inputs << " inputs, mode " << k.inputMode << ", channel " << j);
      Tech t;
      ASSERT_TRUE(t->Configure(48000, k.inputs, 2, true));
      ASSERT_TRUE(t->SetParameter(ORLA_PARAM_PROCESSING_ENABLE, 0));
      ASSERT_TRUE(t->SetParameter(ORLA_PARAM_BYPASS_GAIN, 0));
      ASSERT_TRUE(t->SetParameter(ORLA_PARAM_INPUT_MODE, k.inputMode));
      std::vector<float> in(k.inputs, 0.0f), out(2, kSentinel);
      in[j] = 1.0f;
      ASSERT_TRUE(t->Process(in.data(), 1, out.data()));
      EXPECT_EQ(out[0], k.l[j]);
      EXPECT_EQ(out[1], k.r[j]);
    }
  }
}

// A bare engine fed the way the contract describes: six host channels L, R, C, LFE, Ls, Rs go to planes
// 0, 1, 4, 5, 2, 3, and six-channel output reads them back in the same order.
struct ReferenceEngine {
  std::unique_ptr<ControlBlock> cb = std::make_unique<ControlBlock>();
  std::unique_ptr<CoeffBlock> coeffs = std::make_unique<CoeffBlock>();
  std::unique_ptr<StateBlock> sb = std::make_unique<StateBlock>();
  float planes[kInputPlaneCount][kBlockFrames] = {};
  float* p[kInputPlaneCount];
  static constexpr int kOrder[6] = {0, 1, 4, 5, 2, 3};

  explicit ReferenceEngine(RateClass rc) {
    for (int k = 0; k < kInputPlaneCount; ++k) p[k] = planes[k];
    initialize(*cb);
    initCoeffs(*coeffs);
    bindRateTables(*cb, classTables(rc), *coeffs, *sb);
  }
  void block(const float* host, float* result, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
      for (int j = 0; j < 6; ++j) planes[kOrder[j]][i] = host[i * 6 + j];
    runEngine(*cb, *coeffs, *sb, p, n);
    for (int32_t i = 0; i < n; ++i)
      for (int j = 0; j < 6; ++j) result[i * 6 + j] = planes[kOrder[j]][i];
  }
};

TEST(ProcessLoop, SixChannelWritingInSixteenFrameBlocks) {
  Tech t;
  ASSERT_TRUE(t->Configure(44100, 6, 6, false));
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 2));
  ReferenceEngine ref(RateClass::k44100);
  setOutputMode(*ref.cb, OutputMode::kSixChannel);
  deriveCoeffs(*ref.cb, *ref.coeffs);

  const std::vector<float> in = noise(40 * 6, 1);
  std::vector<float> out(40 * 6, kSentinel), expected(40 * 6);
  const int32_t cursor = t.sb().flushRing.cursor;
  ASSERT_TRUE(t->Process(in.data(), 40, out.data()));
  EXPECT_EQ(t.sb().flushRing.cursor, cursor + 3) << "40 frames take three engine runs";
  ref.block(&in[0], &expected[0], 16);
  ref.block(&in[16 * 6], &expected[16 * 6], 16);
  ref.block(&in[32 * 6], &expected[32 * 6], 8);
  EXPECT_TRUE(sameBits(out, expected));
  for (int ch = 0; ch < 6; ++ch) EXPECT_NE(out[6 * 20 + ch], 0.0f) << "channel " << ch << " carries signal";
}

// Calls of every length from 1 to 16 frames and longer ones with a ragged last block, on every input count
// and both ways of writing, with infinities and NaN from the host on every channel and at every position
// in a block, and finite peaks that overflow to infinity on the way out, also in the last frame of a block:
// bit for bit what a bare engine renders from host frames spread one value at a time (an infinity or NaN
// read as 0, missing channels silent, L and R or the six channels read back).
TEST(ProcessLoop, CallsOfEveryLengthMatchABareEngine) {
  struct Case {
    uint32_t inputs, outputs;
    int32_t inputMode, outputMode;  // parameters 5 and 6; -1 keeps the construction default
    bool processing;
    bool peaksHeal;  // the stereo path to speakers limits the peaks instead
  };
  const Case cases[] = {
      {6, 2, 1, 1, true, true},   {6, 6, 1, 2, true, true},  {6, 6, 1, 2, false, true}, {6, 2, 0, 0, true, true},
      {6, 3, 1, -1, true, true},  {4, 2, 3, 1, true, true},  {4, 2, 3, 0, false, true}, {2, 2, 0, 0, true, false},
      {2, 2, 2, 1, true, true},   {2, 6, 0, 1, false, true},
  };
  std::vector<uint32_t> calls;
  for (uint32_t n = 1; n <= 16; ++n) calls.push_back(n);
  for (uint32_t n : {37u, 64u, 3u}) calls.push_back(n);
  uint32_t frames = 0;
  for (uint32_t n : calls) frames += n;
  // Frames 131 (lane 3 of the third group of a 16-frame call), 151 (the last frame of a block), 171 and 172
  // (the last of a group and the frame after it at the end of a 37-frame call) carry the largest float on
  // every channel; every fifth frame from 100 on carries an infinity or NaN on one channel.
  const uint32_t peaks[] = {131, 151, 171, 172};
  const float bad[] = {NAN, INFINITY, -INFINITY};
  const int toPlane[3][6] = {{kPlaneL, kPlaneR}, {kPlaneL, kPlaneR, kPlaneLs, kPlaneRs},
                             {kPlaneL, kPlaneR, kPlaneC, kPlaneLfe, kPlaneLs, kPlaneRs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out, modes " << c.inputMode << "/"
                                    << c.outputMode << (c.processing ? "" : ", processing off"));
    Tech host, bare;
    for (Tech* t : {&host, &bare}) {
      ASSERT_TRUE((*t)->Configure(48000, c.inputs, c.outputs, true));
      ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
      ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_INPUT_MODE, c.inputMode));
      if (c.outputMode >= 0) {
        ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_OUTPUT_MODE, c.outputMode));
      }
      ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_PROCESSING_ENABLE, c.processing ? 1 : 0));
      ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_INPUT_GAIN, -3));
      ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_OUTPUT_GAIN, -1));
      ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_BYPASS_GAIN, 6));  // the peaks overflow the down-mix
    }
    std::vector<float> in = noise(static_cast<std::size_t>(frames) * c.inputs, 5);
    for (uint32_t f = 100; f < frames; f += 5) in[f * c.inputs + (f / 5) % c.inputs] = bad[(f / 5) % 3];
    for (uint32_t f : peaks)
      for (uint32_t j = 0; j < c.inputs; ++j) in[f * c.inputs + j] = std::numeric_limits<float>::max();

    std::vector<float> out(static_cast<std::size_t>(frames) * c.outputs, kSentinel);
    std::vector<float> expected(out.size(), kSentinel);
    const bool six = bare.cb().outputMode == OutputMode::kSixChannel;
    const int* map = toPlane[c.inputs / 2 - 1];
    float planes[kInputPlaneCount][kBlockFrames];
    float* p[kInputPlaneCount];
    for (int k = 0; k < kInputPlaneCount; ++k) p[k] = planes[k];
    uint32_t at = 0;
    for (uint32_t n : calls) {
      ASSERT_TRUE(host->Process(&in[at * c.inputs], n, &out[at * c.outputs]));
      for (uint32_t b = at; b < at + n; b += kBlockFrames) {
        const int32_t m = static_cast<int32_t>(std::min<uint32_t>(kBlockFrames, at + n - b));
        std::memset(planes, 0, sizeof planes);
        for (int32_t i = 0; i < m; ++i) {
          for (uint32_t j = 0; j < c.inputs; ++j) {
            const float x = in[(b + i) * c.inputs + j];
            planes[map[j]][i] = std::isfinite(x) ? x : 0.0f;
          }
        }
        runEngine(bare.cb(), bare.coeffs(), bare.sb(), p, m);
        for (int32_t i = 0; i < m; ++i) {
          float* frame = &expected[(b + i) * c.outputs];
          for (uint32_t k = 0; k < c.outputs; ++k) frame[k] = 0.0f;
          for (uint32_t k = 0; k < (six ? 6u : 2u); ++k) frame[k] = planes[toPlane[2][k]][i];
        }
      }
      at += n;
    }
    EXPECT_TRUE(sameBits(out, expected));
    uint32_t silentPeaks = 0;
    for (uint32_t f : peaks) silentPeaks += out[f * c.outputs] == 0.0f ? 1 : 0;
    if (c.peaksHeal) {
      EXPECT_EQ(silentPeaks, 4u) << "every block with a peak heals";
    }
  }
}

// Stereo writing: L and R, then zeros, whatever the engine left in its other planes (the default mode
// produces Ls, Rs and LFE planes).
TEST(ProcessLoop, StereoWritingPadsWithZeros) {
  constexpr uint32_t kFrames = 50;
  const std::vector<float> in = noise(kFrames * 6, 2);
  std::vector<float> stereo(kFrames * 2);
  {
    Tech t;
    ASSERT_TRUE(t->Configure(48000, 6, 2, true));
    ASSERT_TRUE(t->Process(in.data(), kFrames, stereo.data()));
  }
  for (int32_t outputMode : {0, 1, 2}) {
    for (uint32_t outputs : {6u, 8u}) {
      SCOPED_TRACE(testing::Message() << outputs << " outputs, mode " << outputMode);
      Tech t;
      ASSERT_TRUE(t->Configure(48000, 6, outputs, true));
      if (outputMode != 2) {
        ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, outputMode));
      }
      std::vector<float> out(kFrames * outputs, kSentinel);
      ASSERT_TRUE(t->Process(in.data(), kFrames, out.data()));
      bool restZero = true;
      for (uint32_t i = 0; i < kFrames; ++i) {
        if (outputMode == 2) {  // the default multichannel mode renders like mode 0 here
          EXPECT_EQ(out[i * outputs], stereo[i * 2]);
          EXPECT_EQ(out[i * outputs + 1], stereo[i * 2 + 1]);
        }
        for (uint32_t k = 2; k < outputs; ++k) {
          const float s = out[i * outputs + k];
          restZero = restZero && s == 0.0f && !std::signbit(s);
        }
      }
      EXPECT_TRUE(restZero);
    }
  }
}

// The six-channel mode needs exactly six output channels; otherwise every call, even an empty one,
// sets parameter 6 back to stereo.
TEST(ProcessLoop, SixChannelModeIsWithdrawnWithoutSixOutputs) {
  struct Case {
    uint32_t outputs, frames;
    int32_t modeAfter;
    OutputMode outputModeAfter;
  };
  constexpr OutputMode kSpeakers = OutputMode::kSpeakers, kSix = OutputMode::kSixChannel;
  const Case cases[] = {{2, 0, 0, kSpeakers}, {2, 16, 0, kSpeakers}, {8, 0, 0, kSpeakers},
                        {8, 5, 0, kSpeakers}, {6, 0, 2, kSix},      {6, 5, 2, kSix}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outputs << " outputs, " << c.frames << " frames");
    Tech t;
    ASSERT_TRUE(t->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
    ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 2));
    ASSERT_TRUE(t->Configure(44100, 6, c.outputs, true));
    EXPECT_EQ(t.get(ORLA_PARAM_OUTPUT_MODE), 2) << "configuring keeps the mode";
    std::vector<float> in(16 * 6, 0.1f), out(16 * c.outputs, kSentinel);
    ASSERT_TRUE(t->Process(in.data(), c.frames, out.data()));
    EXPECT_EQ(t.get(ORLA_PARAM_OUTPUT_MODE), c.modeAfter);
    EXPECT_EQ(t.cb().outputMode, c.outputModeAfter);
    if (c.outputs == 8 && c.frames != 0) {
      EXPECT_EQ(out[2], 0.0f) << "written as stereo at once";
    }
    if (c.frames == 0) {
      EXPECT_EQ(out[0], kSentinel) << "nothing written";
    }
  }
}

// Calls that cannot be carried out return false and change nothing: no input read, no output written,
// no engine run, no output mode withdrawn.
TEST(ProcessLoop, RefusedCallsChangeNothing) {
  std::vector<float> in(32 * 6, 0.3f);
  auto expectRefused = [&](Tech& t, const float* input, float* output, uint32_t frames, const char* what) {
    SCOPED_TRACE(what);
    std::vector<float> out(32 * 8, kSentinel);
    const int32_t cursor = isBound(t.coeffs()) ? t.sb().flushRing.cursor : -1;
    EXPECT_FALSE(t->Process(input, frames, output == nullptr ? nullptr : out.data()));
    EXPECT_EQ(out[0], kSentinel);
    EXPECT_EQ(t.get(ORLA_PARAM_OUTPUT_MODE), 2);
    if (cursor >= 0) {
      EXPECT_EQ(t.sb().flushRing.cursor, cursor);
    }
  };
  float dummy = 0.0f;
  {
    Tech t;  // never configured: nothing is bound
    ASSERT_TRUE(t->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
    ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 2));
    expectRefused(t, in.data(), &dummy, 16, "unconfigured");
    expectRefused(t, in.data(), &dummy, 0, "unconfigured, no frames");
    ASSERT_TRUE(t->Configure(44100, 6, 6, true));
    EXPECT_FALSE(t->Configure(44100, 5, 2, true));
    expectRefused(t, in.data(), &dummy, 16, "after a refused configuration");
    ASSERT_TRUE(t->Configure(44100, 6, 2, true));
    ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 2));
    expectRefused(t, nullptr, &dummy, 16, "null input");
    expectRefused(t, in.data(), nullptr, 16, "null output");
    EXPECT_TRUE(t->Process(nullptr, 0, nullptr)) << "an empty call needs no buffers";
    EXPECT_EQ(t.get(ORLA_PARAM_OUTPUT_MODE), 0);
  }
}

// A host with fewer than six channels sounds exactly like a six-channel host whose missing channels are
// silent, whatever layout is selected: the planes it does not supply never carry earlier output back in
// (in the multichannel modes the engine leaves its output in them).
TEST(ProcessLoop, UnsuppliedPlanesAreSilent) {
  constexpr uint32_t kFrames = 200;
  struct Output {
    uint32_t channels;
    int32_t mode;  // parameter 6; -1 keeps the construction default mode
  };
  for (uint32_t inputs : {2u, 4u}) {
    for (int32_t inputMode : {0, 1, 2, 3}) {
      for (const Output& o : {Output{2, -1}, Output{2, 0}, Output{2, 1}, Output{6, 2}}) {
        SCOPED_TRACE(testing::Message() << inputs << " inputs, mode " << inputMode << ", " << o.channels
                                        << " outputs, output mode " << o.mode);
        Tech host, six;
        for (Tech* t : {&host, &six}) {
          ASSERT_TRUE((*t)->Configure(48000, t == &host ? inputs : 6, o.channels, true));
          ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_INPUT_MODE, inputMode));
          ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
          if (o.mode >= 0) {
            ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_OUTPUT_MODE, o.mode));
          }
        }
        const int toSix[4] = {0, 1, 4, 5};  // host channel -> six-channel position
        for (int call = 0; call < 3; ++call) {
          const std::vector<float> in = noise(kFrames * inputs, 10 + call);
          std::vector<float> in6(kFrames * 6, 0.0f), a(kFrames * o.channels), b(kFrames * o.channels);
          for (uint32_t i = 0; i < kFrames; ++i)
            for (uint32_t j = 0; j < inputs; ++j) in6[i * 6 + toSix[j]] = in[i * inputs + j];
          ASSERT_TRUE(host->Process(in.data(), kFrames, a.data()));
          ASSERT_TRUE(six->Process(in6.data(), kFrames, b.data()));
          EXPECT_TRUE(sameBits(a, b)) << "call " << call;
        }
      }
    }
  }
}

// With no more outputs than inputs the host may pass one buffer for both.
TEST(ProcessLoop, InPlaceBuffersGiveTheSameResult) {
  struct Case {
    uint32_t inputs, outputs;
    int32_t outputMode;
  };
  const Case cases[] = {{6, 2, 0}, {6, 6, 2}, {6, 6, 1}, {4, 2, 0}, {4, 4, 0}, {2, 2, 1}};
  constexpr uint32_t kFrames = 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out, mode " << c.outputMode);
    Tech apart, inPlace;
    for (Tech* t : {&apart, &inPlace}) {
      ASSERT_TRUE((*t)->Configure(44100, c.inputs, c.outputs, true));
      ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
      ASSERT_TRUE((*t)->SetParameter(ORLA_PARAM_OUTPUT_MODE, c.outputMode));
    }
    const std::vector<float> in = noise(kFrames * c.inputs, 3);
    std::vector<float> out(kFrames * c.outputs);
    ASSERT_TRUE(apart->Process(in.data(), kFrames, out.data()));
    std::vector<float> buffer = in;
    ASSERT_TRUE(inPlace->Process(buffer.data(), kFrames, buffer.data()));
    buffer.resize(kFrames * c.outputs);
    EXPECT_TRUE(sameBits(buffer, out));
  }
}

// Processing off: the plain down-mix of what each host supplies, in L and R, and silence elsewhere, for
// every input count and output width.
TEST(ProcessLoop, DisabledPathEndToEnd) {
  constexpr uint32_t kFrames = 37;
  const float g = 0.71f;  // the default bypass gain
  const float c = 0.71f;
  for (uint32_t inputs : {2u, 4u, 6u}) {
    for (uint32_t outputs : {2u, 6u, 8u}) {
      SCOPED_TRACE(testing::Message() << inputs << " in, " << outputs << " out");
      Tech t;
      ASSERT_TRUE(t->Configure(32000, inputs, outputs, true));
      ASSERT_TRUE(t->SetParameter(ORLA_PARAM_PROCESSING_ENABLE, 0));
      ASSERT_TRUE(t->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
      ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, outputs == 6 ? 2 : 0));
      ASSERT_TRUE(t->SetParameter(ORLA_PARAM_INPUT_MODE, inputs == 2 ? 0 : (inputs == 4 ? 3 : 1)));
      const std::vector<float> in = noise(kFrames * inputs, 4);
      std::vector<float> out(kFrames * outputs, kSentinel);
      ASSERT_TRUE(t->Process(in.data(), kFrames, out.data()));
      for (uint32_t i = 0; i < kFrames; ++i) {
        const float* f = &in[i * inputs];
        float l = f[0] * g, r = f[1] * g;
        if (inputs == 6) {  // L R C LFE Ls Rs
          const float tc = (f[2] * g) * c;
          l = l + tc;
          r = r + tc;
          l = l + (f[4] * g) * c;
          r = r + (f[5] * g) * c;
          const float tl = (f[3] * g) * c;
          l = l + tl;
          r = r + tl;
        } else if (inputs == 4) {  // L R Ls Rs
          l = l + (f[2] * g) * c;
          r = r + (f[3] * g) * c;
        }
        EXPECT_FLOAT_EQ(out[i * outputs], l) << "frame " << i;
        EXPECT_FLOAT_EQ(out[i * outputs + 1], r) << "frame " << i;
        for (uint32_t k = 2; k < outputs; ++k) EXPECT_EQ(out[i * outputs + k], 0.0f) << "frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace orla::test
