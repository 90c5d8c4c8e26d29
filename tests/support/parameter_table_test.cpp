// The parameter table against the library itself, through the public interface only: the defaults are
// what a fresh object holds and reads back, every value in range is taken and reads back as the table
// predicts, and text and real values convert to host values and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orla/orla.h"
#include "orla/parameters.h"

namespace {

using orla::kParameters;
using orla::ParameterInfo;
using orla::ParameterKind;

constexpr uint32_t kRate = 48000;
constexpr size_t kFrames = 4800;

const ParameterInfo& bySymbol(const char* symbol) {
  const ParameterInfo* p = orla::findParameterBySymbol(symbol);
  EXPECT_NE(p, nullptr) << symbol;
  return p != nullptr ? *p : kParameters[0];
}

std::vector<float> testSignal(uint32_t channels) {
  std::vector<float> s(kFrames * channels);
  uint32_t noise = 0x1234567u;
  for (size_t i = 0; i < kFrames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double white = double(noise >> 8) / double(1u << 24) * 2.0 - 1.0;
      const double tone = std::sin(2.0 * 3.14159265358979 * (70.0 + 310.0 * c) * double(i) / kRate);
      s[i * channels + c] = float(0.3 * tone + 0.1 * white);
    }
  }
  return s;
}

// One technology object for a test's lifetime.
class Object {
 public:
  Object() : object_(ZelCreateTechInstance()) {}
  ~Object() { ZelDestroyTechInstance(object_); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  IZelTechWrapper* operator->() const { return object_; }

 private:
  IZelTechWrapper* object_;
};

// A rendering as a front end sets it up: channel counts and the parameters of its role.
struct Rendering {
  const char* name;
  uint32_t inputs, outputs;
  std::vector<std::pair<uint32_t, int32_t>> role;
};

const Rendering kRenderings[] = {
    {"stereo path", 2, 2, {{ORLA_PARAM_INPUT_MODE, 0}, {ORLA_PARAM_OUTPUT_MODE, 1}}},
    {"surround network to stereo", 6, 2, {{ORLA_PARAM_INPUT_MODE, 1}, {ORLA_PARAM_OUTPUT_MODE, 1}}},
    {"six-channel output", 6, 6,
     {{ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1}, {ORLA_PARAM_INPUT_MODE, 1}, {ORLA_PARAM_OUTPUT_MODE, 2}}},
};

bool isRoleParameter(const Rendering& r, uint32_t id) {
  for (const auto& [parameter, value] : r.role)
    if (parameter == id) return true;
  return false;
}

// Renders the test signal after the role's parameters and then extra ones.
std::vector<float> render(const Rendering& r, const std::vector<std::pair<uint32_t, int32_t>>& extra,
                          const std::vector<float>& in) {
  Object object;
  EXPECT_TRUE(object->Configure(kRate, r.inputs, r.outputs, true));
  for (const auto& [id, value] : r.role) EXPECT_TRUE(object->SetParameter(id, value));
  for (const auto& [id, value] : extra) EXPECT_TRUE(object->SetParameter(id, value)) << id;
  std::vector<float> out(kFrames * r.outputs);
  EXPECT_TRUE(object->Process(in.data(), uint32_t(kFrames), out.data()));
  return out;
}

bool identical(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(ParameterTable, RowsAreWhatTheFrontEndsRelyOn) {
  std::set<std::string> names, symbols;
  for (uint32_t id = 0; id < ORLA_PARAM_COUNT; ++id) {
    const ParameterInfo& p = kParameters[id];
    SCOPED_TRACE(p.symbol);
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(orla::findParameter(id), &p);
    EXPECT_EQ(orla::findParameterBySymbol(p.symbol), &p);
    EXPECT_TRUE(names.insert(p.name).second);
    EXPECT_TRUE(symbols.insert(p.symbol).second);
    // An LV2 symbol and, with dashes, an option name.
    EXPECT_TRUE(p.symbol[0] >= 'a' && p.symbol[0] <= 'z');
    for (const char* c = p.symbol; *c; ++c)
      EXPECT_TRUE((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_');
    EXPECT_LT(p.minimum, p.maximum);
    EXPECT_GE(p.builtInDefault, p.minimum);
    EXPECT_LE(p.builtInDefault, p.maximum);
    EXPECT_GE(p.readBackDefault, p.minimum);
    EXPECT_LE(p.readBackDefault, p.maximum);
    EXPECT_NE(p.actsIn & orla::kEveryRendering, 0u);
    EXPECT_STREQ(p.unit, p.kind == ParameterKind::Decibel ? "dB" : p.kind == ParameterKind::Percent ? "%" : "");
    // Choices: one per host value of the range, in value order (plugins take a prefix as their scale).
    if (p.kind == ParameterKind::Choice || p.kind == ParameterKind::Integer) {
      ASSERT_EQ(p.choiceCount, uint32_t(p.maximum - p.minimum + 1));
      for (uint32_t i = 0; i < p.choiceCount; ++i) EXPECT_EQ(p.choices[i].value, p.minimum + int32_t(i));
    } else {
      EXPECT_EQ(p.choiceCount, 0u);
    }
  }
  EXPECT_EQ(orla::findParameter(ORLA_PARAM_COUNT), nullptr);
  EXPECT_EQ(orla::findParameterBySymbol("input-gain"), nullptr);
}

TEST(ParameterTable, DefaultsAreWhatAFreshObjectReadsBack) {
  Object fresh;
  for (const ParameterInfo& p : kParameters) {
    int32_t v = -12345;
    EXPECT_TRUE(fresh->GetParameter(p.id, &v));
    EXPECT_EQ(v, p.readBackDefault) << p.symbol;
    EXPECT_EQ(orla::readBackOf(p, p.builtInDefault), p.readBackDefault) << p.symbol;
  }
}

// The decibel defaults are the gains a fresh object applies, to the last bit.
TEST(ParameterTable, DecibelDefaultsAreTheStoredGains) {
  const std::vector<float> stereo = testSignal(2);

  // Processing off on the plain stereo layout renders bypass gain x input: L and R need one product each.
  const Rendering bypass = {"bypass", 2, 2, {{ORLA_PARAM_PROCESSING_ENABLE, 0}, {ORLA_PARAM_INPUT_MODE, 2}}};
  const float bypassGain = float(std::pow(10.0, bySymbol("bypass_gain").builtInDefault * 0.05));
  const std::vector<float> out = render(bypass, {}, stereo);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], stereo[i] * bypassGain) << i;
  EXPECT_EQ(bypassGain, 0.71f);

  // A fresh object renders x as an object at 0 dB input gain renders x times the table's input gain.
  const ParameterInfo& input = bySymbol("input_gain");
  const float inputGain = float(std::pow(10.0, input.builtInDefault * 0.05));
  EXPECT_EQ(inputGain, 0.5f);
  for (const Rendering& r : kRenderings) {
    SCOPED_TRACE(r.name);
    const std::vector<float> in = testSignal(r.inputs);
    std::vector<float> scaled = in;
    for (float& v : scaled) v *= inputGain;
    EXPECT_TRUE(identical(render(r, {}, in), render(r, {{input.id, 0}}, scaled)));
  }
}

// Where the default is a whole host value, setting it keeps a fresh object's rendering bit for bit;
// where it is not (the two gains, the output mode's fresh mask), the nearest host value renders otherwise.
TEST(ParameterTable, WholeDefaultsRestoreAFreshObject) {
  for (const Rendering& r : kRenderings) {
    SCOPED_TRACE(r.name);
    const std::vector<float> in = testSignal(r.inputs);
    std::vector<std::pair<uint32_t, int32_t>> defaults;
    for (const ParameterInfo& p : kParameters)
      if (orla::defaultIsHostValue(p) && !isRoleParameter(r, p.id))
        defaults.emplace_back(p.id, orla::nearestHostValue(p, p.builtInDefault));
    EXPECT_EQ(defaults.size(), r.role.size() == 3 ? 19u : 20u);  // all but the three and the role
    const std::vector<float> fresh = render(r, {}, in);
    EXPECT_TRUE(identical(fresh, render(r, defaults, in)));
    EXPECT_FALSE(identical(fresh, render(r, {{ORLA_PARAM_INPUT_GAIN, -6}}, in)));
  }
  const Rendering bypass = {"bypass", 2, 2, {{ORLA_PARAM_PROCESSING_ENABLE, 0}}};
  const std::vector<float> stereo = testSignal(2);
  EXPECT_FALSE(identical(render(bypass, {}, stereo), render(bypass, {{ORLA_PARAM_BYPASS_GAIN, -2}}, stereo)));
  EXPECT_FALSE(identical(render(bypass, {}, stereo), render(bypass, {{ORLA_PARAM_BYPASS_GAIN, -3}}, stereo)));
  // A fresh object's output mask is not the one speakers select.
  const Rendering stereoPath = {"unset output", 2, 2, {{ORLA_PARAM_INPUT_MODE, 0}}};
  EXPECT_FALSE(
      identical(render(stereoPath, {}, stereo), render(stereoPath, {{ORLA_PARAM_OUTPUT_MODE, 0}}, stereo)));
  EXPECT_FALSE(orla::defaultIsHostValue(bySymbol("output")));
}

TEST(ParameterTable, EveryValueInRangeIsTakenAndReadsBackAsPredicted) {
  for (const ParameterInfo& p : kParameters) {
    Object object;
    ASSERT_TRUE(object->Configure(kRate, 6, 6, true));
    ASSERT_TRUE(object->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
    for (int32_t v = p.minimum; v <= p.maximum; ++v) {
      EXPECT_TRUE(object->SetParameter(p.id, v)) << p.symbol << " " << v;
      int32_t back = -12345;
      EXPECT_TRUE(object->GetParameter(p.id, &back));
      EXPECT_EQ(back, orla::readBackOf(p, v)) << p.symbol << " " << v;
    }
  }
  // The read-back rounds toward zero: a whole decibel can read back one step nearer zero.
  EXPECT_EQ(orla::readBackOf(bySymbol("output_gain"), -20), -19);
  EXPECT_EQ(orla::readBackOf(bySymbol("output_gain"), 6), 5);
  EXPECT_EQ(orla::readBackOf(bySymbol("output_gain"), 0), 0);
}

struct TextCase {
  const char* symbol;
  const char* text;
  bool accepted;
  int32_t value;
};

TEST(ParameterConversions, TextToHostValue) {
  const TextCase cases[] = {
      {"processing", "on", true, 1},
      {"processing", "OFF", true, 0},
      {"bass", "Yes", true, 1},
      {"bass", "false", true, 0},
      {"bass", "0", true, 0},
      {"bass", "2", false, 0},
      {"bass", "", false, 0},
      {"input_gain", "-60", true, -60},
      {"input_gain", "+12", true, 12},
      {"input_gain", "-61", false, 0},
      {"input_gain", "13", false, 0},
      {"input_gain", "-6.02", false, 0},
      {"input_gain", "6dB", false, 0},
      {"input_gain", "-", false, 0},
      {"surround_level", "100", true, 100},
      {"surround_level", "101", false, 0},
      {"surround_level", "-1", false, 0},
      {"output", "headphones", true, 1},
      {"output", "6CH", true, 2},
      {"output", "1", false, 0},
      {"input", "stereo-network", true, 2},
      {"input", "5.1", true, 1},
      {"input", "auto", false, 0},
      {"spatial_mode", "crossfeed", true, 1},
      {"bass_size", "150", true, 3},
      {"bass_size", "150hz", true, 3},
      {"bass_size", "150 Hz", true, 3},
      {"bass_size", "7", true, 7},
      {"bass_size", "8", false, 0},
      {"bass_size", "3hz", false, 0},
      {"lfe_bass_size", "40", true, 0},
      {"crossover", "200Hz", true, 3},
      {"crossover", "2", true, 2},
      {"crossover", "100", false, 0},
      {"crossover", "4", false, 0},
      {"crossover", "99999999999999", false, 0},
  };
  for (const TextCase& c : cases) {
    int32_t value = -777;
    EXPECT_EQ(orla::parseHostValue(bySymbol(c.symbol), c.text, value), c.accepted) << c.symbol << " " << c.text;
    EXPECT_EQ(value, c.accepted ? c.value : -777) << c.symbol << " " << c.text;
  }
}

TEST(ParameterConversions, EveryHostValueRoundTripsThroughItsText) {
  for (const ParameterInfo& p : kParameters) {
    for (int32_t v = p.minimum; v <= p.maximum; ++v) {
      const std::string text = orla::formatHostValue(p, v);
      int32_t back = -777;
      EXPECT_TRUE(orla::parseHostValue(p, text, back)) << p.symbol << " " << text;
      EXPECT_EQ(back, v) << p.symbol << " " << text;
    }
  }
  EXPECT_EQ(orla::formatHostValue(bySymbol("output"), 1), "headphones");
  EXPECT_EQ(orla::formatHostValue(bySymbol("bass_size"), 3), "150");
  EXPECT_EQ(orla::formatHostValue(bySymbol("spatial"), 1), "on");
  EXPECT_EQ(orla::formatHostValue(bySymbol("input_gain"), -6), "-6");
}

TEST(ParameterConversions, RealToNearestHostValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* symbol;
    double real;
    int32_t value;
  } cases[] = {
      {"input_gain", -6.0206, -6}, {"bypass_gain", -2.9748, -3}, {"input_gain", 2.5, 3},  {"input_gain", -2.5, -3},
      {"input_gain", 1e30, 12},    {"input_gain", -inf, -60},    {"input_gain", nan, -6}, {"bypass_gain", nan, -2},
      {"surround_level", 0.49, 0}, {"output", 1.51, 2},          {"output", -3.0, 0},     {"processing", 0.5, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(orla::nearestHostValue(bySymbol(c.symbol), c.real), c.value) << c.symbol << " " << c.real;
  // A narrower range (a plugin that offers two of the three output modes) and its own fallback.
  EXPECT_EQ(orla::nearestHostValue(5.0, 0, 1, 0), 1);
  EXPECT_EQ(orla::nearestHostValue(nan, 0, 1, 1), 1);
}

}  // namespace
