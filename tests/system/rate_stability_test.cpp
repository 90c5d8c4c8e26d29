// The running engine at rates far from the class tables, down to 1 Hz and up to the largest rate Configure
// takes: full-scale noise and silence after a loud burst come out finite with every block on, and the
// stereo path's limiter recovers at 1 dB per second of the configured rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "blocks/block_reference.h"
#include "blocks/output_limiter.h"
#include "blocks/resampler.h"
#include "tech/tech_fixture.h"

namespace orla::test {
namespace {

const uint32_t kRates[] = {1,      1000,   8000,   11025,  16000,  22050,       24000,      64000,
                           88200,  96000,  176400, 192000, 384000, 2147483648u, 4294967295u};

// A second of audio at the rate, or as much as a test can render in a moment where a second is longer.
uint32_t framesOf(double seconds, uint32_t rate) {
  const double frames = std::ceil(seconds * rate);
  return static_cast<uint32_t>(std::min(std::max(frames, 16.0), double(1u << 18)));
}

struct Rendering {
  const char* name;
  uint32_t inputs, outputs;
  std::vector<std::pair<uint32_t, int32_t>> parameters;
};
const Rendering kSetups[] = {
    {"stereo path", 2, 2, {{ORLA_PARAM_INPUT_MODE, 0}, {ORLA_PARAM_OUTPUT_MODE, 0}}},
    {"stereo path, cross-feed", 2, 2,
     {{ORLA_PARAM_INPUT_MODE, 0}, {ORLA_PARAM_OUTPUT_MODE, 0}, {ORLA_PARAM_SPATIAL_MODE, 1}}},
    {"stereo path, mono band", 2, 2,
     {{ORLA_PARAM_INPUT_MODE, 0}, {ORLA_PARAM_OUTPUT_MODE, 0}, {ORLA_PARAM_SPATIAL_MODE, 2}}},
    {"5.1 to headphones", 6, 2, {{ORLA_PARAM_INPUT_MODE, 1}, {ORLA_PARAM_OUTPUT_MODE, 1}}},
    {"5.1 to six channels", 6, 6,
     {{ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1}, {ORLA_PARAM_INPUT_MODE, 1}, {ORLA_PARAM_OUTPUT_MODE, 2}}},
    {"5.1 to six channels, crossover", 6, 6,
     {{ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1}, {ORLA_PARAM_INPUT_MODE, 1}, {ORLA_PARAM_OUTPUT_MODE, 2},
      {ORLA_PARAM_LFE_BASS_ENABLE, 0}, {ORLA_PARAM_STEREO_BASS_ENABLE, 0}, {ORLA_PARAM_CROSSOVER_CHOICE, 0}}},
};

// Renders frames of uniform noise of the given peak (0: silence) and reports whether every output sample
// is finite and how large the largest is.
struct Renderer {
  Tech& t;
  const Rendering& s;
  std::mt19937 gen{7};
  bool finite = true;
  float peak = 0.0f;
  void render(uint32_t frames, float amplitude) {
    std::uniform_real_distribution<float> noise(-amplitude, amplitude);
    std::vector<float> in(4096 * s.inputs), out(4096 * s.outputs);
    while (frames > 0) {
      const uint32_t n = std::min<uint32_t>(frames, 4096);
      for (size_t i = 0; i < size_t{n} * s.inputs; ++i) in[i] = amplitude > 0.0f ? noise(gen) : 0.0f;
      ASSERT_TRUE(t->Process(in.data(), n, out.data()));
      for (size_t i = 0; i < size_t{n} * s.outputs; ++i) {
        finite = finite && std::isfinite(out[i]);
        peak = std::max(peak, std::fabs(out[i]));
      }
      frames -= n;
    }
  }
};

class RateStability : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateStability, NoiseAndSilenceAfterABurstStayFiniteWithEveryBlockOn) {
  const uint32_t rate = GetParam();
  {
    for (const Rendering& s : kSetups) {
      SCOPED_TRACE(testing::Message() << s.name << " at " << rate << " Hz");
      Tech t;
      ASSERT_TRUE(t->Configure(rate, s.inputs, s.outputs, true));
      for (const auto& [id, value] : s.parameters) ASSERT_TRUE(t->SetParameter(id, value));
      Renderer run{t, s};
      run.render(framesOf(1.0, rate), 1.0f);
      EXPECT_TRUE(run.finite) << "full-scale noise";
      EXPECT_LT(run.peak, 100.0f) << "full-scale noise";
      run.render(framesOf(0.1, rate), 4.0f);  // +12 dB
      run.peak = 0.0f;
      run.render(framesOf(1.0, rate), 0.0f);
      EXPECT_TRUE(run.finite) << "silence after the burst";
      EXPECT_LT(run.peak, 100.0f) << "silence after the burst";
    }
  }
}

// The limiter's gain after a burst that pulls it down toward its floor (0.4375, -7.2 dB), then in
// silence: it rises by 1 dB in every second of the configured rate. From 1000 Hz to 384 kHz the whole object renders
// the seconds (after a pause that lets the burst leave the resamplers at the low rates) and the gain is
// read from its state. At 1 Hz the resamplers hold the burst for longer than the whole recovery, and
// beyond 384 kHz a second is too long to render here: there the limiter of the configured object recovers
// on its own, at the engine's rate, for a second at 1 Hz and for a hundredth of a second (a hundredth of a
// decibel) at the largest rates.
double limiterGain(Tech& t) { return t.sb().stereoPath.limiter.gain; }

TEST_P(RateStability, LimiterRecoversOneDecibelPerSecond) {
  const Rendering& s = kSetups[0];
  const uint32_t rate = GetParam();
  {
    Tech t;
    ASSERT_TRUE(t->Configure(rate, s.inputs, s.outputs, true));
    for (const auto& [id, value] : s.parameters) ASSERT_TRUE(t->SetParameter(id, value));
    Renderer run{t, s};
    run.render(std::max<uint32_t>(framesOf(0.05, rate), 4 * kResamplerTaps), 4.0f);
    ASSERT_LT(limiterGain(t), 0.5) << "the burst pulls the gain down";

    if (rate >= 1000 && rate <= 384000) {
      run.render(std::max<uint32_t>(framesOf(0.1, rate), 2 * kResamplerTaps), 0.0f);
      const double a = limiterGain(t);
      run.render(rate, 0.0f);
      const double b = limiterGain(t);
      EXPECT_NEAR(20.0 * std::log10(b / a), 1.0, 0.005);
      EXPECT_LT(b, 1.0) << "still recovering";
      return;
    }
    const uint32_t engineRate = t.tech().engine->rateBlock->engineRate;
    const double seconds = engineRate < 1000000 ? 1.0 : 0.01;
    const uint64_t samples = static_cast<uint64_t>(engineRate * seconds);
    const LimiterSettings& settings = t.cb().stereoPath.limiter;
    const LimiterCoeffs& coeffs = t.coeffs().stereoPath.limiter;
    LimiterState state = t.sb().stereoPath.limiter;
    const double a = state.gain;
    float l[16] = {}, r[16] = {};
    for (uint64_t done = 0; done < samples; done += 16) {
      const int32_t n = static_cast<int32_t>(std::min<uint64_t>(16, samples - done));
      limiter::process(settings, coeffs, state, n, l, r);
    }
    EXPECT_NEAR(20.0 * std::log10(state.gain / a) / seconds, 1.0, 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, RateStability, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace orla::test
