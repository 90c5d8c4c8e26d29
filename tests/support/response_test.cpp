// The response analysis of the front-end support library, as a host of the shared library: the transform
// against closed forms, the channel order of measured responses, and the reasons given for refusals.
#include <gtest/gtest.h>
#include <orla/orla.h>
#include <orla/response.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace {

using orla::support::FrequencyResponses;
using orla::support::ImpulseResponses;
using orla::support::ResponseError;
using orla::support::ResponseSetup;

constexpr double kPi = 3.14159265358979323846;

// h[n] = a^n for n < N has the transform (1 - (a z^-1)^N) / (1 - a z^-1) at z = e^(i omega).
TEST(ResponseTransform, GeometricSequenceFollowsItsClosedForm) {
  const double a = 0.999, rate = 48000.0;
  ImpulseResponses ir;
  ir.sampleRate = 48000;
  ir.inputs = 1;
  ir.outputs = 2;
  ir.frames = 30000;
  ir.samples.resize(2 * ir.frames);
  for (size_t n = 0; n < ir.frames; ++n) {
    ir.samples[n] = std::pow(a, static_cast<double>(n));
    ir.samples[ir.frames + n] = n == 3 ? -0.5 : 0.0;  // a delayed, scaled impulse on the second output
  }
  const auto grid = orla::support::logFrequencies(10.0, 24000.0, 40);
  ASSERT_EQ(grid.size(), 40u);
  EXPECT_DOUBLE_EQ(grid.front(), 10.0);
  EXPECT_DOUBLE_EQ(grid.back(), 24000.0);
  EXPECT_NEAR(grid[1] / grid[0], grid[39] / grid[38], 1e-12);
  const FrequencyResponses fr = orla::support::transform(ir, grid);
  for (size_t j = 0; j < grid.size(); ++j) {
    const double w = 2.0 * kPi * grid[j] / rate;
    const std::complex<double> az = a * std::polar(1.0, -w);
    const std::complex<double> want = (1.0 - std::pow(az, static_cast<double>(ir.frames))) / (1.0 - az);
    EXPECT_LT(std::abs(fr.at(0, 0)[j] - want), 1e-9 * std::abs(want)) << grid[j] << " Hz";
    EXPECT_LT(std::abs(fr.at(0, 1)[j] - (-0.5 * std::polar(1.0, -3.0 * w))), 1e-12) << grid[j] << " Hz";
  }
  EXPECT_THROW(orla::support::transform(ir, {24000.5}), ResponseError);
  EXPECT_THROW(orla::support::transform(ir, {-1.0}), ResponseError);
}

// With processing off and a bypass gain of 0 dB the rendering is the plain down-mix: every response is one
// frame long, in host channel order, and independent of the impulse height.
TEST(ResponseMeasurement, BypassDownMixGivesTheMatrixInHostOrder) {
  struct Case {
    uint32_t inputs;
    int32_t layout;
    std::vector<std::array<double, 2>> rows;  // per input channel: to L, to R
  };
  const float c = 0.71f;
  const Case cases[] = {
      {6, 1, {{1, 0}, {0, 1}, {c, c}, {c, c}, {c, 0}, {0, c}}},  // L R C LFE Ls Rs
      {4, 3, {{1, 0}, {0, 1}, {c, 0}, {0, c}}},                  // L R Ls Rs
      {2, 0, {{1, 0}, {0, 1}}},
  };
  for (const Case& k : cases) {
    for (double amplitude : {1.0, 0.25}) {
      SCOPED_TRACE(testing::Message() << k.inputs << " inputs, impulse " << amplitude);
      ResponseSetup setup;
      setup.sampleRate = 44100;
      setup.inputChannels = k.inputs;
      setup.outputChannels = 2;
      setup.amplitude = amplitude;
      setup.parameters = {{ORLA_PARAM_INPUT_MODE, k.layout}, {ORLA_PARAM_PROCESSING_ENABLE, 0},
                          {ORLA_PARAM_BYPASS_GAIN, 0}};
      const ImpulseResponses ir = orla::support::measureImpulses(setup);
      ASSERT_EQ(ir.inputs, k.inputs);
      ASSERT_EQ(ir.outputs, 2u);
      ASSERT_EQ(ir.frames, 1u);
      for (uint32_t i = 0; i < k.inputs; ++i)
        for (uint32_t o = 0; o < 2; ++o) EXPECT_DOUBLE_EQ(ir.at(i, o)[0], k.rows[i][o]) << i << " to " << o;
    }
  }
  EXPECT_EQ(orla::support::channelNames(6), (std::vector<std::string>{"L", "R", "C", "LFE", "Ls", "Rs"}));
  EXPECT_EQ(orla::support::channelNames(4), (std::vector<std::string>{"L", "R", "Ls", "Rs"}));
}

// A measured response is long enough: its spectrum equals that of a five-second render of the same object
// through the public interface, from the slowest renderings (the LFE bass enhancer at 40 Hz, the stereo
// path) to the network, at 10 Hz as everywhere else.
TEST(ResponseMeasurement, MeasuredLengthLosesNothingAgainstALongRender) {
  struct Case {
    uint32_t rate, inputs, outputs;
    std::vector<std::pair<uint32_t, int32_t>> parameters;
  };
  const Case cases[] = {
      {48000, 6, 6,
       {{ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1}, {ORLA_PARAM_INPUT_MODE, 1}, {ORLA_PARAM_OUTPUT_MODE, 2}}},
      {44100, 2, 2,
       {{ORLA_PARAM_INPUT_MODE, 0}, {ORLA_PARAM_OUTPUT_MODE, 0}, {ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, 0}}},
      {32000, 4, 2, {{ORLA_PARAM_INPUT_MODE, 3}, {ORLA_PARAM_OUTPUT_MODE, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.inputs << " to " << k.outputs);
    ResponseSetup setup;
    setup.sampleRate = k.rate;
    setup.inputChannels = k.inputs;
    setup.outputChannels = k.outputs;
    setup.parameters = k.parameters;
    setup.settleFrames = 48000;
    const ImpulseResponses measured = orla::support::measureImpulses(setup);
    ASSERT_LT(measured.frames, 5u * k.rate);

    ImpulseResponses full;
    full.sampleRate = k.rate;
    full.inputs = k.inputs;
    full.outputs = k.outputs;
    full.frames = 5u * k.rate;
    full.samples.resize(static_cast<size_t>(k.inputs) * k.outputs * full.frames);
    for (uint32_t i = 0; i < k.inputs; ++i) {
      IZelTechWrapper* o = ZelCreateTechInstance();
      ASSERT_TRUE(o->Configure(k.rate, k.inputs, k.outputs, true));
      for (const auto& [id, value] : k.parameters) ASSERT_TRUE(o->SetParameter(id, value));
      const size_t settle = setup.settleFrames;
      std::vector<float> in((settle + full.frames) * k.inputs, 0.0f);
      std::vector<float> out((settle + full.frames) * k.outputs);
      in[settle * k.inputs + i] = 1.0f;
      ASSERT_TRUE(o->Process(in.data(), static_cast<uint32_t>(settle + full.frames), out.data()));
      ZelDestroyTechInstance(o);
      for (uint32_t c = 0; c < k.outputs; ++c)
        for (size_t n = 0; n < full.frames; ++n)
          full.samples[(static_cast<size_t>(i) * k.outputs + c) * full.frames + n] =
              out[(settle + n) * k.outputs + c];
    }
    const auto grid = orla::support::logFrequencies(10.0, k.rate / 2.0, 60);
    const FrequencyResponses a = orla::support::transform(measured, grid);
    const FrequencyResponses b = orla::support::transform(full, grid);
    // Every pair agrees within -100 dB of its own largest value.
    for (uint32_t i = 0; i < k.inputs; ++i)
      for (uint32_t c = 0; c < k.outputs; ++c) {
        double peak = 0.0;
        for (size_t j = 0; j < grid.size(); ++j) peak = std::max(peak, std::abs(b.at(i, c)[j]));
        for (size_t j = 0; j < grid.size(); ++j)
          EXPECT_LE(std::abs(a.at(i, c)[j] - b.at(i, c)[j]), 1e-5 * peak) << i << " to " << c << " at " << grid[j];
      }
  }
}

TEST(ResponseMeasurement, RefusalsCarryTheirReason) {
  struct Case {
    uint32_t inputs, outputs;
    std::vector<std::pair<uint32_t, int32_t>> parameters;
    uint32_t maxFrames;
    std::string reason;
  };
  const Case cases[] = {
      {3, 2, {}, 0, "refused 3 input and 2 output channels at 48000 Hz"},
      {6, 1, {}, 0, "refused 6 input and 1 output channels"},
      {6, 6, {{ORLA_PARAM_OUTPUT_MODE, 2}}, 0, "refused parameter 6 = 2"},
      {6, 2, {{ORLA_PARAM_COUNT, 1}}, 0, "refused parameter " + std::to_string(ORLA_PARAM_COUNT) + " = 1"},
      {6, 2, {}, 100, "did not decay 120 dB below its peak within 100 frames"},
  };
  for (const Case& k : cases) {
    ResponseSetup setup;
    setup.inputChannels = k.inputs;
    setup.outputChannels = k.outputs;
    setup.parameters = k.parameters;
    setup.maxFrames = k.maxFrames;
    try {
      orla::support::measureImpulses(setup);
      ADD_FAILURE() << "no error for: " << k.reason;
    } catch (const ResponseError& e) {
      EXPECT_NE(std::string(e.what()).find(k.reason), std::string::npos) << e.what();
    }
  }
  ResponseSetup setup;
  setup.amplitude = 0.0;
  EXPECT_THROW(orla::support::measureImpulses(setup), ResponseError);
}

}  // namespace
