// A small LV2 host for the orla.lv2 binary: loads it with dlopen, takes the plugins from lv2_descriptor and
// checks what they render, bit for bit, against the library driven directly through the public interface
// (one long Process call; the support library's 7.1 fold before it and its safety limiter after it where the
// plugin uses them), over awkward block lengths, zero-length runs, in-place buffers, unconnected ports,
// out-of-range control values, control changes between runs and re-activation. A fresh plugin hands the
// library nothing the host did not move, so it renders what a fresh library object renders.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orla/channel_fold.h"
#include "orla/orla.h"
#include "orla/safety_limiter.h"
#include "plugin_table.h"
#include "urid_map.h"

#ifndef ORLA_LV2_BINARY_PATH
#error "ORLA_LV2_BINARY_PATH names the built plugin binary"
#endif

namespace {

using orla_lv2::ControlPort;
using orla_lv2::PluginInfo;

constexpr uint32_t kRate = 48000;

const PluginInfo& plugin(const char* uri) {
  for (const PluginInfo& p : orla_lv2::kPlugins) {
    if (std::strcmp(p.uri, uri) == 0) return p;
  }
  ADD_FAILURE() << "no plugin " << uri;
  return orla_lv2::kPlugins[0];
}

uint32_t controlIndex(const PluginInfo& p, const char* symbol) {
  for (uint32_t c = 0; c < p.controlCount; ++c) {
    if (std::strcmp(p.controls[c].symbol, symbol) == 0) return c;
  }
  ADD_FAILURE() << p.uri << " has no control " << symbol;
  return 0;
}

// Control values (port floats) keyed by control index: the defaults, as a host reads them from the Turtle
// data, with some overrides.
std::vector<float> controlsWith(const PluginInfo& p, std::vector<std::pair<const char*, float>> overrides) {
  std::vector<float> values;
  for (uint32_t c = 0; c < p.controlCount; ++c) values.push_back(float(p.controls[c].defaultValue));
  for (const auto& o : overrides) values[controlIndex(p, o.first)] = o.second;
  return values;
}

// Settings every plugin test uses: away from the defaults so that a control the plugin drops shows.
std::vector<float> typicalControls(const PluginInfo& p) {
  std::vector<std::pair<const char*, float>> o = {{"input_gain", -3}, {"output_gain", 2}, {"bass_level", 55},
                                                  {"bass_size", 5}, {"presence", 45}};
  if (p.rendering == orla::kSurroundToStereo) {
    o.insert(o.end(), {{"output", 0}, {"surround_level", 80}, {"center_shelf", 20}});
  } else if (std::strcmp(p.uri, "urn:orla:stereo") == 0) {
    o.insert(o.end(), {{"output", 1}, {"spatial_mode", 1}, {"spatial_space", 65}, {"limiter_depth", 90},
                       {"shelf", 70}});
  } else {
    o.insert(o.end(), {{"crossover", 2}, {"lfe_bass_size", 2}, {"lfe_bass_level", 45}, {"center_presence", 60}});
  }
  return controlsWith(p, o);
}

std::vector<float> testSignal(uint32_t channels, size_t frames) {
  std::vector<float> s(frames * channels);
  uint32_t noise = 0x2468ace1u;
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double white = (double(noise >> 8) / double(1u << 24)) * 2.0 - 1.0;
      const double tone = std::sin(2.0 * 3.14159265358979 * (60.0 + 190.0 * c) * double(i) / kRate);
      const double swell = (i > frames / 3 && i < frames / 2) ? 1.5 : 0.4;
      s[i * channels + c] = float(swell * (0.5 * tone + 0.25 * white));
    }
  }
  return s;
}

// What the library must receive for a control port value: nothing while the port sits at its default (the
// library keeps its own value), otherwise the value rounded to the nearest integer and clamped to the range.
std::optional<int32_t> expectedValue(const ControlPort& port, float v) {
  if (std::isnan(v) || std::fabs(double(v) - port.defaultValue) <= 0.0005) return std::nullopt;
  if (v <= port.minimum) return port.minimum;
  if (v >= port.maximum) return port.maximum;
  return int32_t(std::lround(v));
}

int32_t nearestInteger(double v) { return int32_t(std::lround(v)); }

bool limitOn(const PluginInfo& p, const std::vector<float>& controls) {
  for (uint32_t c = 0; c < p.controlCount; ++c) {
    if (p.controls[c].parameter == orla_lv2::kNoParameter) return controls[c] >= 0.5f;
  }
  return false;
}

// The library's rendering through the public interface, set up the way the plugin's role sets up a fresh
// object (configured, the fixed parameters, the output), then given the controls that are not at their
// defaults; the 7.1 fold before it and the safety limiter after it where the plugin runs them.
class Reference {
 public:
  Reference(const PluginInfo& p, const std::vector<float>& controls) : p_(p), held_(p.controlCount) {
    object_ = ZelCreateTechInstance();
    EXPECT_TRUE(object_->Configure(kRate, p.libraryInputs, p.outputs, true));
    for (uint32_t i = 0; i < p.fixedCount; ++i) object_->SetParameter(p.fixed[i].parameter, p.fixed[i].value);
    for (uint32_t c = 0; c < p.controlCount; ++c) {
      if (p.controls[c].setAtStart) {
        object_->SetParameter(p.controls[c].parameter, nearestInteger(p.controls[c].defaultValue));
      }
    }
    EXPECT_TRUE(orla::designSafetyLimiter(orla::SafetyLimiterSettings{}, kRate, limiter_));
    set(controls);
  }
  ~Reference() { ZelDestroyTechInstance(object_); }
  // Hands over what changed; a control back at its default takes the nearest integer.
  void set(const std::vector<float>& controls) {
    for (uint32_t c = 0; c < p_.controlCount; ++c) {
      const ControlPort& port = p_.controls[c];
      if (port.parameter == orla_lv2::kNoParameter) continue;
      const std::optional<int32_t> v = expectedValue(port, controls[c]);
      if (v == held_[c]) continue;
      object_->SetParameter(port.parameter, v ? *v : nearestInteger(port.defaultValue));
      held_[c] = v;
    }
    const bool limit = limitOn(p_, controls);
    if (limit && !limit_) orla::resetSafetyLimiter(limiterState_);
    limit_ = limit;
  }
  std::vector<float> process(const float* in, size_t frames) {
    std::vector<float> folded;
    if (p_.inputs == orla::kSevenOneChannels) {
      folded.resize(frames * orla::kFiveOneChannels);
      orla::foldSevenOneToFiveOne(in, folded.data(), frames);
      in = folded.data();
    }
    std::vector<float> out(frames * p_.outputs, 0.0f);
    object_->Process(in, uint32_t(frames), out.data());
    if (limit_) orla::runSafetyLimiter(limiter_, limiterState_, out.data(), frames, p_.outputs);
    return out;
  }

 private:
  const PluginInfo& p_;
  IZelTechWrapper* object_ = nullptr;
  std::vector<std::optional<int32_t>> held_;  // nullopt: the library's own value
  orla::SafetyLimiterCoefficients limiter_{};
  orla::SafetyLimiterState limiterState_{};
  bool limit_ = false;
};

std::vector<float> reference(const PluginInfo& p, const std::vector<float>& controls, const std::vector<float>& in) {
  Reference r(p, controls);
  return r.process(in.data(), in.size() / p.inputs);
}

using orla_lv2_test::UridMap;

enum class Features { None, MaxBlock256, NominalBlock300 };

class Binary {
 public:
  Binary() {
    so_ = dlopen(ORLA_LV2_BINARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (so_ == nullptr) return;
    auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(so_, "lv2_descriptor"));
    if (entry == nullptr) return;
    for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i) descriptors_.push_back(d);
  }
  ~Binary() {
    if (so_ != nullptr) dlclose(so_);
  }
  const LV2_Descriptor* find(const char* uri) const {
    for (const LV2_Descriptor* d : descriptors_) {
      if (std::strcmp(d->URI, uri) == 0) return d;
    }
    return nullptr;
  }
  size_t count() const { return descriptors_.size(); }
  const char* error() const { return so_ == nullptr ? dlerror() : nullptr; }

 private:
  void* so_ = nullptr;
  std::vector<const LV2_Descriptor*> descriptors_;
};

const Binary& binary() {
  static Binary b;
  return b;
}

// One plugin instance driven the way a host drives it: host-owned port buffers per run, connected afresh.
class Host {
 public:
  Host(const PluginInfo& p, Features features) : p_(p), d_(binary().find(p.uri)) {
    if (d_ == nullptr) return;
    std::vector<const LV2_Feature*> list;
    if (features != Features::None) {
      block_ = features == Features::MaxBlock256 ? 256 : 300;
      options_[0] = {LV2_OPTIONS_INSTANCE, 0,
                     urid_.id(features == Features::MaxBlock256 ? LV2_BUF_SIZE__maxBlockLength
                                                                : LV2_BUF_SIZE__nominalBlockLength),
                     sizeof(int32_t), urid_.id(LV2_ATOM__Int), &block_};
      options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
      mapFeature_ = {LV2_URID__map, &urid_.map};
      optionsFeature_ = {LV2_OPTIONS__options, options_};
      list = {&mapFeature_, &optionsFeature_};
    }
    list.push_back(nullptr);
    h_ = d_->instantiate(d_, kRate, "", list.data());
    controls_.assign(p.controlCount, 0.0f);
  }
  ~Host() {
    if (h_ != nullptr) d_->cleanup(h_);
  }
  bool ok() const { return h_ != nullptr; }
  void activate() { d_->activate(h_); }
  void setControls(const std::vector<float>& values) { controls_ = values; }
  // A host may leave control ports unconnected: the plugin then runs them at their defaults.
  void leaveControlsUnconnected() { connectControls_ = false; }
  // Or audio ports (by port index): the output of an unconnected output port stays zero here.
  void leaveAudioUnconnected(std::vector<uint32_t> ports) { unconnectedAudio_ = std::move(ports); }

  // Renders frames of interleaved input in runs of the given lengths (cycled), returns interleaved output.
  std::vector<float> render(const float* in, size_t frames, const std::vector<uint32_t>& runs, bool inPlace) {
    std::vector<float> out(frames * p_.outputs, 0.0f);
    size_t done = 0;
    for (size_t r = 0; done < frames || r < runs.size(); ++r) {
      const uint32_t n = uint32_t(std::min<size_t>(runs[r % runs.size()], frames - done));
      runOnce(in + done * p_.inputs, n, out.data() + done * p_.outputs, inPlace);
      done += n;
      if (r > 4 * frames + runs.size()) break;  // runs of only zeros
    }
    return out;
  }

 private:
  void runOnce(const float* in, uint32_t n, float* out, bool inPlace) {
    std::vector<std::vector<float>> ins(p_.inputs, std::vector<float>(n + 1)), outs(p_.outputs);
    for (uint32_t c = 0; c < p_.inputs; ++c) {
      for (uint32_t i = 0; i < n; ++i) ins[c][i] = in[size_t(i) * p_.inputs + c];
      d_->connect_port(h_, c, unconnected(c) ? nullptr : ins[c].data());
    }
    for (uint32_t c = 0; c < p_.outputs; ++c) {
      if (unconnected(p_.inputs + c)) {
        d_->connect_port(h_, p_.inputs + c, nullptr);
        continue;
      }
      float* buffer;
      if (inPlace) {
        buffer = ins[c].data();
      } else {
        outs[c].assign(n + 1, std::numeric_limits<float>::quiet_NaN());
        buffer = outs[c].data();
      }
      d_->connect_port(h_, p_.inputs + c, buffer);
    }
    for (uint32_t c = 0; c < p_.controlCount; ++c) {
      d_->connect_port(h_, p_.inputs + p_.outputs + c, connectControls_ ? &controls_[c] : nullptr);
    }
    d_->run(h_, n);
    for (uint32_t c = 0; c < p_.outputs; ++c) {
      if (unconnected(p_.inputs + c)) continue;
      const float* buffer = inPlace ? ins[c].data() : outs[c].data();
      for (uint32_t i = 0; i < n; ++i) out[size_t(i) * p_.outputs + c] = buffer[i];
      if (!inPlace) {
        EXPECT_TRUE(std::isnan(buffer[n])) << "run() wrote past its frame count";
      }
    }
  }

  bool unconnected(uint32_t port) const {
    return std::find(unconnectedAudio_.begin(), unconnectedAudio_.end(), port) != unconnectedAudio_.end();
  }

  const PluginInfo& p_;
  const LV2_Descriptor* d_;
  LV2_Handle h_ = nullptr;
  UridMap urid_;
  int32_t block_ = 0;
  LV2_Options_Option options_[2]{};
  LV2_Feature mapFeature_{}, optionsFeature_{};
  std::vector<float> controls_;
  bool connectControls_ = true;
  std::vector<uint32_t> unconnectedAudio_;
};

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = std::fabs(double(a[i]) - double(b[i]));
    if (!(d <= worst)) worst = d;  // a NaN counts as the worst
  }
  return worst;
}

// Bit for bit the same samples; on failure the message names the largest difference.
::testing::AssertionResult identical(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() == want.size() && std::memcmp(got.data(), want.data(), got.size() * sizeof(float)) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << got.size() << " against " << want.size()
                                       << " samples, largest difference " << largestDifference(got, want);
}

double peak(const std::vector<float>& a) {
  double p = 0.0;
  for (float v : a) p = std::fmax(p, std::fabs(double(v)));
  return p;
}

std::string shortName(const char* uri) {
  std::string name = std::string(uri).substr(std::strlen("urn:orla:"));
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

TEST(Lv2Binary, OffersTheFourPlugins) {
  ASSERT_EQ(binary().error(), nullptr);
  EXPECT_EQ(binary().count(), size_t(orla_lv2::kPluginCount));
  for (const PluginInfo& p : orla_lv2::kPlugins) EXPECT_NE(binary().find(p.uri), nullptr) << p.uri;
}

// The port defaults are the library's own starting values, so a host that leaves every control at its
// default, or unconnected, hears exactly a fresh library object set up for the role: the 5.1 and 7.1 plugins
// on headphones and the stereo plugin on speakers, as the orla command starts them.
TEST(Lv2Fresh, RendersLikeAFreshLibraryObject) {
  for (const PluginInfo& p : orla_lv2::kPlugins) {
    for (bool connected : {true, false}) {
      const size_t frames = 12000;
      const std::vector<float> in = testSignal(p.inputs, frames);
      Host host(p, Features::None);
      ASSERT_TRUE(host.ok());
      host.setControls(controlsWith(p, {}));
      if (!connected) host.leaveControlsUnconnected();
      host.activate();
      const std::vector<float> got = host.render(in.data(), frames, {1000, 37}, false);

      IZelTechWrapper* fresh = ZelCreateTechInstance();
      ASSERT_TRUE(fresh->Configure(kRate, p.libraryInputs, p.outputs, true));
      for (uint32_t i = 0; i < p.fixedCount; ++i) fresh->SetParameter(p.fixed[i].parameter, p.fixed[i].value);
      if (p.outputs == 2) fresh->SetParameter(ORLA_PARAM_OUTPUT_MODE, p.inputs == 2 ? 0 : 1);
      std::vector<float> libraryIn = in;
      if (p.inputs == orla::kSevenOneChannels) orla::foldSevenOneToFiveOne(in.data(), libraryIn.data(), frames);
      std::vector<float> want(frames * p.outputs);
      fresh->Process(libraryIn.data(), uint32_t(frames), want.data());
      ZelDestroyTechInstance(fresh);
      EXPECT_TRUE(identical(got, want)) << p.uri << (connected ? "" : ", controls unconnected");
    }
  }
}

struct BlockCase {
  const char* uri;
  Features features;
  std::vector<uint32_t> runs;
  bool inPlace;
};

void PrintTo(const BlockCase& bc, std::ostream* os) { *os << bc.uri << (bc.inPlace ? " in place" : ""); }

class Lv2Blocks : public ::testing::TestWithParam<BlockCase> {};

// Every partition of the stream into runs, on separate or shared buffers, renders what one long Process call
// renders; runs longer than the prepared chunk (8192 frames without options, 256 or 300 with) are chunked.
TEST_P(Lv2Blocks, MatchesOneLongProcessCall) {
  const BlockCase& bc = GetParam();
  const PluginInfo& p = plugin(bc.uri);
  const size_t frames = 30011;
  const std::vector<float> in = testSignal(p.inputs, frames);
  const std::vector<float> controls = typicalControls(p);
  Host host(p, bc.features);
  ASSERT_TRUE(host.ok());
  host.setControls(controls);
  host.activate();
  const std::vector<float> got = host.render(in.data(), frames, bc.runs, bc.inPlace);
  const std::vector<float> want = reference(p, controls, in);
  EXPECT_TRUE(identical(got, want));
  EXPECT_GT(peak(want), 0.01) << "the library rendered silence";
}

std::string blockCaseName(const ::testing::TestParamInfo<BlockCase>& info) {
  const BlockCase& bc = info.param;
  const char* features = bc.features == Features::None          ? "no_options"
                         : bc.features == Features::MaxBlock256 ? "max256"
                                                                : "nominal300";
  std::string runs;
  for (uint32_t r : bc.runs) runs += std::to_string(r) + "_";
  return shortName(bc.uri) + "_" + features + "_runs_" + runs + (bc.inPlace ? "in_place" : "separate");
}

const std::vector<uint32_t> kMixedRuns = {1, 17, 0, 4096, 9000, 0, 1, 5000};

INSTANTIATE_TEST_SUITE_P(
    Runs, Lv2Blocks,
    ::testing::Values(BlockCase{"urn:orla:surround-to-stereo", Features::None, kMixedRuns, false},
                      BlockCase{"urn:orla:surround-to-stereo", Features::MaxBlock256, kMixedRuns, false},
                      BlockCase{"urn:orla:surround-to-stereo", Features::None, {1}, false},
                      BlockCase{"urn:orla:stereo", Features::None, kMixedRuns, false},
                      BlockCase{"urn:orla:stereo", Features::NominalBlock300, {17, 4096, 0}, false},
                      BlockCase{"urn:orla:bass-management", Features::None, kMixedRuns, false},
                      BlockCase{"urn:orla:bass-management", Features::MaxBlock256, {4096, 1, 17}, false},
                      BlockCase{"urn:orla:7.1-to-stereo", Features::None, kMixedRuns, false},
                      BlockCase{"urn:orla:7.1-to-stereo", Features::MaxBlock256, {300, 1, 0}, false},
                      BlockCase{"urn:orla:surround-to-stereo", Features::MaxBlock256, kMixedRuns, true},
                      BlockCase{"urn:orla:stereo", Features::None, kMixedRuns, true},
                      BlockCase{"urn:orla:bass-management", Features::MaxBlock256, {17, 9000, 0, 4096}, true},
                      BlockCase{"urn:orla:7.1-to-stereo", Features::None, kMixedRuns, true}),
    blockCaseName);

struct ControlCase {
  const char* uri;
  const char* symbol;
  float portValue;
};

void PrintTo(const ControlCase& cc, std::ostream* os) { *os << cc.uri << " " << cc.symbol << " = " << cc.portValue; }

class Lv2Controls : public ::testing::TestWithParam<ControlCase> {};

// Whatever float a host writes to a control port, the library receives the rounded, clamped integer, or
// nothing at the default (NaN counts as the default), and a value away from the default changes what is
// rendered.
TEST_P(Lv2Controls, ReachTheLibraryRoundedAndClamped) {
  const ControlCase& cc = GetParam();
  const PluginInfo& p = plugin(cc.uri);
  const ControlPort& port = p.controls[controlIndex(p, cc.symbol)];
  const size_t frames = 6000;
  const std::vector<float> in = testSignal(p.inputs, frames);
  const std::vector<float> controls = controlsWith(p, {{cc.symbol, cc.portValue}});
  Host host(p, Features::None);
  ASSERT_TRUE(host.ok());
  host.setControls(controls);
  host.activate();
  const std::vector<float> got = host.render(in.data(), frames, {frames}, false);
  const std::vector<float> want = reference(p, controls, in);
  EXPECT_TRUE(identical(got, want));
  const std::optional<int32_t> expected = expectedValue(port, cc.portValue);
  if (expected && double(*expected) != port.defaultValue) {
    EXPECT_GT(largestDifference(want, reference(p, controlsWith(p, {}), in)), 1e-4)
        << cc.symbol << " = " << *expected << " renders like the default";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, Lv2Controls,
    ::testing::Values(ControlCase{"urn:orla:surround-to-stereo", "input_gain", 100.0f},
                      ControlCase{"urn:orla:surround-to-stereo", "input_gain", -1e30f},
                      ControlCase{"urn:orla:surround-to-stereo", "input_gain", 2.6f},
                      ControlCase{"urn:orla:surround-to-stereo", "input_gain", std::nanf("")},
                      // The default as a host stores it in few digits, and the whole decibel next to it.
                      ControlCase{"urn:orla:surround-to-stereo", "input_gain", -6.0206f},
                      ControlCase{"urn:orla:surround-to-stereo", "input_gain", -6.0f},
                      ControlCase{"urn:orla:surround-to-stereo", "output", 0.3f},
                      ControlCase{"urn:orla:surround-to-stereo", "output", -5.0f},
                      ControlCase{"urn:orla:surround-to-stereo", "surround_level", -7.0f},
                      ControlCase{"urn:orla:surround-to-stereo", "processing", 0.2f},
                      ControlCase{"urn:orla:stereo", "output", 0.7f},
                      ControlCase{"urn:orla:stereo", "spatial_mode", 1.51f},
                      ControlCase{"urn:orla:stereo", "spatial_mode", -3.0f},
                      ControlCase{"urn:orla:stereo", "limiter_depth", 1000.0f},
                      ControlCase{"urn:orla:stereo", "bass_size", std::numeric_limits<float>::infinity()},
                      ControlCase{"urn:orla:bass-management", "crossover", 2.49f},
                      ControlCase{"urn:orla:bass-management", "lfe_bass", 0.0f},
                      ControlCase{"urn:orla:bass-management", "lfe_bass_size", 9.0f},
                      ControlCase{"urn:orla:7.1-to-stereo", "surround_level", 90.0f},
                      ControlCase{"urn:orla:7.1-to-stereo", "output", 0.0f}),
    [](const ::testing::TestParamInfo<ControlCase>& info) {
      return shortName(info.param.uri) + "_" + info.param.symbol + "_" + std::to_string(info.index);
    });

// A control changed between two runs takes effect from the next run on.
TEST(Lv2Run, ControlChangeTakesEffectAtTheNextRun) {
  for (const char* uri : {"urn:orla:surround-to-stereo", "urn:orla:7.1-to-stereo"}) {
    const PluginInfo& p = plugin(uri);
    const size_t frames = 8000, split = 3001;
    const std::vector<float> in = testSignal(p.inputs, frames);
    const std::vector<float> first = typicalControls(p);
    std::vector<float> second = first;
    second[controlIndex(p, "output")] = 1.0f;
    second[controlIndex(p, "bass")] = 0.0f;

    Host host(p, Features::None);
    ASSERT_TRUE(host.ok());
    host.setControls(first);
    host.activate();
    std::vector<float> got = host.render(in.data(), split, {split}, false);
    host.setControls(second);
    const std::vector<float> rest = host.render(in.data() + split * p.inputs, frames - split, {700}, false);
    got.insert(got.end(), rest.begin(), rest.end());

    Reference r(p, first);
    std::vector<float> want = r.process(in.data(), split);
    r.set(second);
    const std::vector<float> wantRest = r.process(in.data() + split * p.inputs, frames - split);
    want.insert(want.end(), wantRest.begin(), wantRest.end());
    EXPECT_TRUE(identical(got, want)) << uri;
  }
}

// A gain moved away and back to its default, which is no whole decibel, holds the nearest whole decibel
// (the finest the library takes) until activate() starts again from a fresh object: from then on the plugin
// renders what a fresh library object renders.
TEST(Lv2Run, GainBackAtItsDefaultIsExactAgainAfterActivate) {
  const PluginInfo& p = plugin("urn:orla:surround-to-stereo");
  const size_t frames = 5000;
  const std::vector<float> in = testSignal(p.inputs, frames);
  const std::vector<float> moved = controlsWith(p, {{"input_gain", -12.0f}});
  const std::vector<float> back = controlsWith(p, {});
  Host host(p, Features::None);
  ASSERT_TRUE(host.ok());
  host.setControls(moved);
  host.activate();
  host.render(in.data(), frames, {512}, false);
  host.setControls(back);
  const std::vector<float> nearest = host.render(in.data(), frames, {512}, false);
  Reference r(p, moved);
  r.process(in.data(), frames);
  r.set(back);
  EXPECT_TRUE(identical(nearest, r.process(in.data(), frames)));
  EXPECT_GT(largestDifference(nearest, reference(p, back, in)), 0.0) << "-6 dB rendered like -6.02 dB";

  host.activate();
  EXPECT_TRUE(identical(host.render(in.data(), frames, {512}, false), reference(p, back, in)));
}

// activate() starts again from rest with the host's control values, even those that configuration resets
// (a disabled bass enhancer or spatial processor).
TEST(Lv2Run, ActivateRestartsFromRestWithTheSameControls) {
  for (const char* uri : {"urn:orla:stereo", "urn:orla:bass-management", "urn:orla:7.1-to-stereo"}) {
    const PluginInfo& p = plugin(uri);
    const size_t frames = 9000;
    const std::vector<float> in = testSignal(p.inputs, frames);
    std::vector<std::pair<const char*, float>> off = {{"bass", 0}, {"input_gain", -4}, {"limit", 1}};
    if (std::strcmp(uri, "urn:orla:stereo") == 0) off.push_back({"spatial", 0.0f});
    if (std::strcmp(uri, "urn:orla:bass-management") == 0) off.push_back({"lfe_bass", 0.0f});
    const std::vector<float> controls = controlsWith(p, off);
    Host host(p, Features::None);
    ASSERT_TRUE(host.ok());
    host.setControls(controls);
    host.activate();
    host.render(in.data(), frames, {1024}, false);
    host.activate();
    const std::vector<float> again = host.render(in.data(), frames, {1024}, false);
    EXPECT_TRUE(identical(again, reference(p, controls, in))) << uri;
  }
}

// An unconnected audio input is heard as silence and an unconnected output is skipped, in runs longer than
// the prepared chunk, while the other ports render what the library renders with that input silent.
TEST(Lv2Run, UnconnectedAudioPortsAreSilentInputsAndSkippedOutputs) {
  for (const char* uri : {"urn:orla:surround-to-stereo", "urn:orla:bass-management"}) {
    const PluginInfo& p = plugin(uri);
    const size_t frames = 3000;
    const uint32_t input = 2, output = 1;  // the centre in, the right out
    std::vector<float> in = testSignal(p.inputs, frames);
    const std::vector<float> controls = typicalControls(p);
    Host host(p, Features::MaxBlock256);
    ASSERT_TRUE(host.ok());
    host.setControls(controls);
    host.leaveAudioUnconnected({input, p.inputs + output});
    host.activate();
    const std::vector<float> got = host.render(in.data(), frames, {700, 3}, false);
    for (size_t i = 0; i < frames; ++i) in[i * p.inputs + input] = 0.0f;
    std::vector<float> want = reference(p, controls, in);
    for (size_t i = 0; i < frames; ++i) want[i * p.outputs + output] = 0.0f;
    EXPECT_TRUE(identical(got, want)) << uri;
  }
}

// A host that never calls activate() still gets its controls applied on the first run.
TEST(Lv2Run, RunWithoutActivateAppliesTheControls) {
  const PluginInfo& p = plugin("urn:orla:surround-to-stereo");
  const size_t frames = 4000;
  const std::vector<float> in = testSignal(p.inputs, frames);
  const std::vector<float> controls = typicalControls(p);
  Host host(p, Features::MaxBlock256);
  ASSERT_TRUE(host.ok());
  host.setControls(controls);
  EXPECT_TRUE(identical(host.render(in.data(), frames, {333}, false), reference(p, controls, in)));
}

// The limit switch runs the shared safety limiter after the library: on a signal driven 12 dB hot no output
// sample passes -0.1 dBFS and the output is the library's through the limiter; switched off, the library's
// own output (well above full scale) passes unchanged; switched on again, the limiter starts from unity.
TEST(Lv2Limit, HoldsTheCeilingOnEveryPlugin) {
  orla::SafetyLimiterCoefficients c{};
  ASSERT_TRUE(orla::designSafetyLimiter(orla::SafetyLimiterSettings{}, kRate, c));
  for (const PluginInfo& p : orla_lv2::kPlugins) {
    const size_t frames = 20000;
    std::vector<float> in = testSignal(p.inputs, frames);
    for (float& v : in) v *= 4.0f;
    const std::vector<float> on = controlsWith(p, {{"limit", 1.0f}});
    const std::vector<float> off = controlsWith(p, {});
    Host host(p, Features::None);
    ASSERT_TRUE(host.ok());
    host.setControls(on);
    host.activate();
    const std::vector<float> limited = host.render(in.data(), frames, {4096, 77}, false);
    EXPECT_LE(peak(limited), double(c.ceiling)) << p.uri;
    EXPECT_TRUE(identical(limited, reference(p, on, in))) << p.uri;

    Reference r(p, on);
    r.process(in.data(), frames);
    host.setControls(off);
    r.set(off);
    const std::vector<float> plain = host.render(in.data(), frames, {4096}, false);
    const std::vector<float> wantPlain = r.process(in.data(), frames);
    EXPECT_TRUE(identical(plain, wantPlain)) << p.uri;
    EXPECT_GT(peak(plain), 1.0) << p.uri << ": the test signal does not reach the limiter";
    host.setControls(on);
    r.set(on);
    EXPECT_TRUE(identical(host.render(in.data(), frames, {4096}, false), r.process(in.data(), frames))) << p.uri;
  }
}

// The 7.1 plugin folds each side's back and side surround into its 5.1 surround channel (-3 dB each) before
// the library: 7.1 whose back and side surrounds carry the same signal s renders like the 5.1 plugin fed
// the surround s x k + s x k, with k = 1/sqrt(2) in single precision and every product and sum a float.
TEST(Lv2SevenOne, FoldsBackAndSideSurroundsIntoTheSurrounds) {
  const PluginInfo& seven = plugin("urn:orla:7.1-to-stereo");
  const PluginInfo& five = plugin("urn:orla:surround-to-stereo");
  const size_t frames = 8000;
  const std::vector<float> five1 = testSignal(6, frames);
  std::vector<float> seven1(frames * 8), folded(frames * 6);
  for (size_t i = 0; i < frames; ++i) {
    const float* f = &five1[i * 6];
    float* s = &seven1[i * 8];
    // FL FR FC LFE RL RR SL SR
    s[0] = f[0], s[1] = f[1], s[2] = f[2], s[3] = f[3], s[4] = f[4], s[5] = f[5], s[6] = f[4], s[7] = f[5];
    float* o = &folded[i * 6];
    for (int c = 0; c < 4; ++c) o[c] = f[c];
    o[4] = f[4] * orla::kSurroundFoldGain + f[4] * orla::kSurroundFoldGain;
    o[5] = f[5] * orla::kSurroundFoldGain + f[5] * orla::kSurroundFoldGain;
  }
  Host host(seven, Features::None);
  ASSERT_TRUE(host.ok());
  host.setControls(controlsWith(seven, {}));
  host.activate();
  const std::vector<float> got = host.render(seven1.data(), frames, {1024}, false);
  EXPECT_TRUE(identical(got, reference(five, controlsWith(five, {}), folded)));
}

}  // namespace
