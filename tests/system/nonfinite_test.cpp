// Samples no float can carry, through the public interface in every mode at every rate class. Infinities
// and NaN from the host are read as 0. Finite samples far beyond full scale and gains set absurdly high give
// finite output: where a block overflows, it comes out silent with every filter back at rest, so from the
// next block on the object renders exactly as a fresh one fed the rest of the input; where nothing
// overflows, the filters ring out and the stream is back at its normal level soon after.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orla/orla.h"

namespace {

constexpr uint32_t kBlock = 16;  // the engine's block; every Process call below is one block

using Settings = std::vector<std::pair<uint32_t, int32_t>>;

struct Mode {
  const char* name;
  uint32_t inputs;
  uint32_t outputs;
  Settings settings;
  uint32_t gainId;  // the gain the mode applies to its input
};

constexpr uint32_t kInputGain = ORLA_PARAM_INPUT_GAIN;

const Mode kModes[] = {
    {"stereo_path_speakers", 2, 2, {{ORLA_PARAM_INPUT_MODE, 0}, {ORLA_PARAM_OUTPUT_MODE, 0}}, kInputGain},
    {"stereo_path_headphones", 2, 2, {{ORLA_PARAM_INPUT_MODE, 0}, {ORLA_PARAM_OUTPUT_MODE, 1}}, kInputGain},
    {"network_speakers", 6, 2, {{ORLA_PARAM_INPUT_MODE, 1}, {ORLA_PARAM_OUTPUT_MODE, 0}}, kInputGain},
    {"quad_network_headphones", 4, 2, {{ORLA_PARAM_INPUT_MODE, 3}, {ORLA_PARAM_OUTPUT_MODE, 1}}, kInputGain},
    {"network_six_channels", 6, 6,
     {{ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1}, {ORLA_PARAM_INPUT_MODE, 1}, {ORLA_PARAM_OUTPUT_MODE, 2}},
     kInputGain},
    {"network_default_mode", 6, 6, {{ORLA_PARAM_INPUT_MODE, 1}}, kInputGain},
    {"stereo_network_speakers", 2, 2, {{ORLA_PARAM_INPUT_MODE, 2}, {ORLA_PARAM_OUTPUT_MODE, 0}}, kInputGain},
    {"processing_off", 6, 2, {{ORLA_PARAM_PROCESSING_ENABLE, 0}, {ORLA_PARAM_INPUT_MODE, 1}},
     ORLA_PARAM_BYPASS_GAIN},
};

constexpr uint32_t kRates[] = {32000, 44100, 48000};

// What goes wrong, starting at block kStart: `value` in every channel of `frames` frames (1: only the
// first channel of one frame, or with lastChannel only the last), or, with value 0, an infinite gain
// (2147483647 dB: the input gain, the bypass gain with processing off) for kGainBlocks blocks, then the
// gain set back.
struct Fault {
  const char* name;
  float value;
  uint32_t frames;
  Settings settings;
  bool lastChannel = false;
};

constexpr uint32_t kStart = 200;
constexpr uint32_t kGainBlocks = 40;
constexpr float kInf = INFINITY;

const Fault kFaults[] = {
    {"NaN block", NAN, kBlock, {}},
    {"+inf block", kInf, kBlock, {}},
    {"-inf block", -kInf, kBlock, {}},
    {"one NaN sample", NAN, 1, {}},
    {"one -inf sample", -kInf, 1, {}},
    {"one NaN sample on the last channel", NAN, 1, {}, true},
    {"1e30 block", 1e30f, kBlock, {}},
    // Just above the levels at which a single sample used to break the output for good.
    {"one 4e14 sample, bass enhancers on", 4e14f, 1, {}},
    {"2e38, bass enhancers off", 2e38f, kBlock,
     {{ORLA_PARAM_STEREO_BASS_ENABLE, 0}, {ORLA_PARAM_LFE_BASS_ENABLE, 0}}},
    {"4e20 block", 4e20f, kBlock, {}},
    {"largest float block", FLT_MAX, kBlock, {}},
    {"infinite gain", 0.0f, 0, {}},
};

struct Object {
  IZelTechWrapper* p;
  uint32_t inputs, outputs;
  Object(const Mode& mode, uint32_t rate, const Settings& extra)
      : p(ZelCreateTechInstance()), inputs(mode.inputs), outputs(mode.outputs) {
    EXPECT_TRUE(p->Configure(rate, inputs, outputs, true));
    for (const auto& s : mode.settings) p->SetParameter(s.first, s.second);
    for (const auto& s : extra) p->SetParameter(s.first, s.second);
  }
  ~Object() { ZelDestroyTechInstance(p); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Block b of the input into block b of the output, one Process call.
  void block(const std::vector<float>& in, std::vector<float>& out, uint32_t b) {
    ASSERT_TRUE(p->Process(in.data() + b * kBlock * inputs, kBlock, out.data() + b * kBlock * outputs));
  }
};

// A different mix of tones and noise per channel, within +-0.5.
std::vector<float> music(uint32_t channels, uint32_t blocks) {
  std::vector<float> v(static_cast<size_t>(blocks) * kBlock * channels);
  uint32_t lcg = 12345;
  for (size_t i = 0; i < v.size(); ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    const size_t frame = i / channels, c = i % channels;
    v[i] = 0.3f * static_cast<float>(std::sin(0.013 * static_cast<double>((c + 1) * frame))) +
           0.2f * (static_cast<float>(static_cast<int32_t>(lcg)) / 2147483648.0f);
  }
  return v;
}

class NonFinite : public ::testing::TestWithParam<Mode> {};

TEST_P(NonFinite, EveryFaultGivesFiniteOutputAndTheStreamRecovers) {
  const Mode& mode = GetParam();
  const uint32_t gainId = mode.gainId;
  for (uint32_t rate : kRates) {
    // 1.5 s after the fault the longest filter tail of a finite overload has died away.
    const uint32_t settle = rate * 3 / 2 / kBlock;
    const uint32_t tail = 20;  // blocks checked for the normal level after that
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(std::string(fault.name) + " at " + std::to_string(rate) + " Hz");
      const bool gainFault = fault.frames == 0;
      const bool finiteFault = gainFault || std::isfinite(fault.value);
      const uint32_t faultEnd = kStart + (gainFault ? kGainBlocks : 1);
      const uint32_t blocks = finiteFault ? faultEnd + settle + tail : faultEnd + 100;

      std::vector<float> in = music(mode.inputs, blocks);
      std::vector<float> zeroed = in;  // the fault's samples read as 0
      for (uint32_t i = 0; i < fault.frames; ++i) {
        const size_t frame = static_cast<size_t>(kStart) * kBlock + i;
        const uint32_t first = fault.lastChannel ? mode.inputs - 1 : 0;
        const uint32_t end = fault.frames == 1 ? first + 1 : mode.inputs;
        for (uint32_t c = first; c < end; ++c) {
          in[frame * mode.inputs + c] = fault.value;
          zeroed[frame * mode.inputs + c] = 0.0f;
        }
      }
      // Runs the object over blocks [from, blocks), with the gain fault where it falls.
      auto render = [&](Object& o, const std::vector<float>& input, std::vector<float>& out, uint32_t from) {
        for (uint32_t b = from; b < blocks; ++b) {
          if (gainFault && b == kStart) o.p->SetParameter(gainId, 2147483647);
          if (gainFault && b == faultEnd) o.p->SetParameter(gainId, -6);
          o.block(input, out, b);
        }
      };
      const size_t blockValues = static_cast<size_t>(kBlock) * mode.outputs;
      std::vector<float> out(blocks * blockValues, -7.0f);
      {
        Object o(mode, rate, fault.settings);
        render(o, in, out, 0);
      }
      size_t nonFinite = 0;
      for (float x : out) nonFinite += std::isfinite(x) ? 0 : 1;
      EXPECT_EQ(nonFinite, 0u);

      if (!finiteFault) {
        // Bit for bit the render of the same input with 0 in place of the fault.
        Object reference(mode, rate, fault.settings);
        std::vector<float> expected(out.size(), -7.0f);
        render(reference, zeroed, expected, 0);
        EXPECT_EQ(out, expected);
        continue;
      }

      // The last block that came out silent is where the object went back to rest; from the next block on
      // it renders as a fresh object configured alike.
      auto silent = [&](uint32_t b) {
        for (size_t i = 0; i < blockValues; ++i)
          if (out[b * blockValues + i] != 0.0f) return false;
        return true;
      };
      uint32_t reset = 0;
      for (uint32_t b = kStart; b < blocks; ++b)
        if (silent(b)) reset = b;
      if (reset != 0) {
        Object fresh(mode, rate, fault.settings);
        if (gainFault && reset + 1 < faultEnd) fresh.p->SetParameter(gainId, 2147483647);
        std::vector<float> expected(out.size(), -7.0f);
        for (uint32_t b = reset + 1; b < blocks; ++b) {
          if (gainFault && b == faultEnd) fresh.p->SetParameter(gainId, -6);
          fresh.block(in, expected, b);
        }
        double worst = 0.0;
        for (size_t i = (reset + 1) * blockValues; i < out.size(); ++i)
          worst = std::fmax(worst, std::fabs(static_cast<double>(out[i]) - expected[i]));
        EXPECT_LE(worst, 1e-6) << "after the reset in block " << reset;
      }
      float late = 0.0f;
      for (size_t i = (faultEnd + settle) * blockValues; i < out.size(); ++i)
        late = std::fmax(late, std::fabs(out[i]));
      EXPECT_LT(late, 4.0f) << "reset in block " << reset;
      EXPECT_GT(late, 0.05f) << "reset in block " << reset;  // and not silent either
    }
  }
}

// A call of many blocks heals a block inside it as calls of one block do: the object renders it exactly as
// it renders one call per block that the long call cuts (a call of 1000 frames cuts 62 full blocks and one
// of 8 frames), the blocks after the healed one from rest.
TEST_P(NonFinite, AFaultInsideALongCallHealsAsInCallsOfOneBlock) {
  const Mode& mode = GetParam();
  constexpr uint32_t kCall = 1000;
  const uint32_t frames = (kStart + 100) * kBlock;
  for (uint32_t rate : kRates) {
    for (const Fault& fault : kFaults) {
      if (fault.frames == 0) continue;  // the gain faults change a setting between blocks
      SCOPED_TRACE(std::string(fault.name) + " at " + std::to_string(rate) + " Hz");
      std::vector<float> in = music(mode.inputs, frames / kBlock);
      // The fault straddles two blocks of the long call.
      const size_t at = static_cast<size_t>(kStart) * kBlock + 4;
      for (uint32_t i = 0; i < fault.frames; ++i) {
        const uint32_t first = fault.lastChannel ? mode.inputs - 1 : 0;
        const uint32_t end = fault.frames == 1 ? first + 1 : mode.inputs;
        for (uint32_t c = first; c < end; ++c) in[(at + i) * mode.inputs + c] = fault.value;
      }
      std::vector<float> whole(static_cast<size_t>(frames) * mode.outputs, -7.0f);
      std::vector<float> blocks(whole.size(), -7.0f);
      Object a(mode, rate, fault.settings);
      Object b(mode, rate, fault.settings);
      for (uint32_t f = 0; f < frames; f += kCall) {
        const uint32_t n = std::min(kCall, frames - f);
        ASSERT_TRUE(a.p->Process(in.data() + static_cast<size_t>(f) * mode.inputs, n,
                                 whole.data() + static_cast<size_t>(f) * mode.outputs));
        for (uint32_t g = f; g < f + n; g += kBlock) {
          const uint32_t m = std::min(kBlock, f + n - g);
          ASSERT_TRUE(b.p->Process(in.data() + static_cast<size_t>(g) * mode.inputs, m,
                                   blocks.data() + static_cast<size_t>(g) * mode.outputs));
        }
      }
      size_t nonFinite = 0;
      for (float x : whole) nonFinite += std::isfinite(x) ? 0 : 1;
      EXPECT_EQ(nonFinite, 0u);
      EXPECT_EQ(whole, blocks);
    }
  }
}

// Below 25.6 kHz the engine runs between resamplers: finite samples near the top of the float range at
// the engine's rate can sum to an infinity in the decimator, after every test inside the engine. These
// are the settings and signals that once brought infinities out there.
struct LowRateCase {
  const char* name;
  uint32_t rate, inputs, outputs;
  Settings settings;
  float level;      // peak of the sine, RMS of the noise
  double toneHz;    // 0: Gaussian noise
  uint32_t frames;  // rendered in one Process call per block of 512
};

// Gaussian noise of RMS `level` (toneHz 0: its peaks reach several times that) or a sine peaking at
// `level`, in every input channel.
std::vector<float> lowRateSignal(const LowRateCase& c) {
  std::vector<float> v(static_cast<size_t>(c.frames) * c.inputs);
  uint32_t lcg = 777;
  auto uniform = [&lcg] {  // in (0, 1]
    lcg = lcg * 1664525u + 1013904223u;
    return (static_cast<double>(lcg >> 8) + 1.0) / 16777216.0;
  };
  for (size_t i = 0; i < v.size(); ++i) {
    const size_t frame = i / c.inputs;
    if (c.toneHz == 0.0) {
      const double r = std::sqrt(-2.0 * std::log(uniform()));
      v[i] = c.level * static_cast<float>(r * std::cos(2.0 * M_PI * uniform()));
    } else {
      v[i] = c.level * static_cast<float>(std::sin(2.0 * M_PI * c.toneHz * static_cast<double>(frame) / c.rate));
    }
  }
  return v;
}

// Non-finite samples in what one object renders of the case's signal.
size_t nonFiniteOut(const LowRateCase& c) {
  IZelTechWrapper* o = ZelCreateTechInstance();
  for (const auto& s : c.settings) o->SetParameter(s.first, s.second);  // before Configure, as a host may
  EXPECT_TRUE(o->Configure(c.rate, c.inputs, c.outputs, true));
  const std::vector<float> in = lowRateSignal(c);
  std::vector<float> out(static_cast<size_t>(c.frames) * c.outputs);
  constexpr uint32_t kCall = 512;
  for (uint32_t f = 0; f < c.frames; f += kCall) {
    const uint32_t n = std::min(kCall, c.frames - f);
    EXPECT_TRUE(o->Process(in.data() + static_cast<size_t>(f) * c.inputs, n,
                           out.data() + static_cast<size_t>(f) * c.outputs));
  }
  ZelDestroyTechInstance(o);
  size_t bad = 0;
  for (float x : out) bad += std::isfinite(x) ? 0 : 1;
  return bad;
}

constexpr int32_t kHugeGain = 2147483647;  // dB

const LowRateCase kLowRateReproductions[] = {
    {"output gain 771 dB, noise at 0.5, 16 kHz", 16000, 2, 2, {{ORLA_PARAM_OUTPUT_GAIN, 771}}, 0.5f, 0.0, 32000},
    {"output gain 760 dB, noise at 0.5, 3830 Hz", 3830, 2, 2, {{ORLA_PARAM_OUTPUT_GAIN, 760}}, 0.5f, 0.0, 8192},
    {"sine peaking at 4, 3830 Hz, two outputs", 3830, 2, 2, {}, 4.0f, 440.0, 8192},
    {"sine peaking at 4, 3830 Hz, three outputs", 3830, 2, 3, {}, 4.0f, 440.0, 8192},
    {"sine peaking at 4, 3830 Hz, three outputs, 5.1", 3830, 6, 3, {{ORLA_PARAM_INPUT_MODE, 1}}, 4.0f, 440.0,
     8192},
    {"input gain INT32_MAX dB, sine at 0.5, 70 Hz", 70, 2, 2, {{ORLA_PARAM_INPUT_GAIN, kHugeGain}}, 0.5f, 10.0,
     4096},
    {"input gain INT32_MAX dB, processing off", 70, 6, 2,
     {{ORLA_PARAM_PROCESSING_ENABLE, 0}, {ORLA_PARAM_BYPASS_GAIN, kHugeGain}}, 0.5f, 10.0, 4096},
    {"largest float, 8 kHz, 5.1 to six channels", 8000, 6, 6,
     {{ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1}, {ORLA_PARAM_INPUT_MODE, 1}, {ORLA_PARAM_OUTPUT_MODE, 2}}, FLT_MAX,
     0.0, 4096},
    {"largest float, 22050 Hz, processing off", 22050, 2, 2, {{ORLA_PARAM_PROCESSING_ENABLE, 0}}, FLT_MAX, 0.0,
     4096},
};

TEST(NonFiniteLowRates, ReproductionsComeOutFinite) {
  for (const LowRateCase& c : kLowRateReproductions) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nonFiniteOut(c), 0u);
  }
}

TEST(NonFiniteLowRates, SweepOfRatesGainsAndModesComesOutFinite) {
  // Each oversampling factor near both ends of its range, gains just below, at and beyond the top of the
  // float range, every mode, noise and a loud tone.
  const uint32_t rates[] = {3830, 4266, 5119, 6400, 8000, 11025, 12799, 16000, 22050, 25599};
  const int32_t outputGains[] = {0, 700, 760, 766, 770, 771, kHugeGain};
  size_t cases = 0, failing = 0;
  for (uint32_t rate : rates) {
    for (int32_t gain : outputGains) {
      for (const Mode& mode : kModes) {
        for (int signal = 0; signal < 2; ++signal) {
          LowRateCase c{mode.name, rate, mode.inputs, mode.outputs, mode.settings, signal == 0 ? 0.5f : 4.0f,
                        signal == 0 ? 0.0 : rate * 0.37, 1024};
          c.settings.push_back({mode.gainId == kInputGain ? uint32_t{ORLA_PARAM_OUTPUT_GAIN} : mode.gainId, gain});
          const size_t bad = nonFiniteOut(c);
          ++cases;
          if (bad != 0) {
            ++failing;
            ADD_FAILURE() << mode.name << " at " << rate << " Hz, gain " << gain << " dB, signal " << signal
                          << ": " << bad << " non-finite samples";
          }
        }
      }
    }
  }
  EXPECT_EQ(failing, 0u) << "of " << cases << " cases";
}

std::string modeName(const ::testing::TestParamInfo<Mode>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Modes, NonFinite, ::testing::ValuesIn(kModes), modeName);

}  // namespace
