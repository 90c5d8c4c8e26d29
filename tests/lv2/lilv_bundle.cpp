// The built orla.lv2 bundle as lilv reads it, the way PipeWire, ffmpeg and lv2apply do: every plugin with
// the project's version, its ports' ranges and exact defaults, and the support library's presets, which
// load as lilv states and render through a lilv instance what the library renders with the same settings.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orla/orla.h"
#include "orla/parameters.h"
#include "orla/presets.h"
#include "orla/sample_rates.h"
#include "plugin_table.h"
#include "urid_map.h"

#ifndef ORLA_LV2_BUNDLE_PATH
#error "ORLA_LV2_BUNDLE_PATH names the built bundle"
#endif

namespace {

using orla_lv2::ControlPort;
using orla_lv2::PluginInfo;

using orla_lv2_test::UridMap;

class Bundle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world_, nullptr, ORLA_LV2_BUNDLE_PATH "/");
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
  }
  static void TearDownTestSuite() {
    lilv_world_free(world_);
    world_ = nullptr;
  }
  static const LilvPlugin* plugin(const char* uri) {
    LilvNode* node = lilv_new_uri(world_, uri);
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return p;
  }
  // The one integer value of a property of a plugin, from its data file.
  static int integer(const char* uri, const char* property) {
    lilv_plugin_get_num_ports(plugin(uri));  // lilv reads the data file on first use
    LilvNode* subject = lilv_new_uri(world_, uri);
    LilvNode* predicate = lilv_new_uri(world_, property);
    LilvNode* value = lilv_world_get(world_, subject, predicate, nullptr);
    const int v = value != nullptr && lilv_node_is_int(value) ? lilv_node_as_int(value) : -1;
    lilv_node_free(value);
    lilv_node_free(predicate);
    lilv_node_free(subject);
    return v;
  }
  static LilvWorld* world_;
};

LilvWorld* Bundle::world_ = nullptr;

TEST_F(Bundle, HoldsEveryPluginAtTheProjectVersion) {
  EXPECT_EQ(lilv_plugins_size(lilv_world_get_all_plugins(world_)), size_t(orla_lv2::kPluginCount));
  for (const PluginInfo& p : orla_lv2::kPlugins) {
    ASSERT_NE(plugin(p.uri), nullptr) << p.uri;
    EXPECT_EQ(integer(p.uri, LV2_CORE__minorVersion), ORLA_VERSION_MINOR) << p.uri;
    EXPECT_EQ(integer(p.uri, LV2_CORE__microVersion), ORLA_VERSION_PATCH) << p.uri;
    LilvNode* author = lilv_plugin_get_author_name(plugin(p.uri));
    EXPECT_NE(author, nullptr) << p.uri << " names no maintainer";
    lilv_node_free(author);
  }
}

// What hosts read as a control's default is the value a fresh library object holds (-6.02 dB, not -6), or
// for the output the role's choice, and the range is the parameter table's.
TEST_F(Bundle, PortDefaultsAreTheLibrarysOwnValues) {
  for (const PluginInfo& p : orla_lv2::kPlugins) {
    const LilvPlugin* lp = plugin(p.uri);
    ASSERT_NE(lp, nullptr);
    const uint32_t ports = lilv_plugin_get_num_ports(lp);
    ASSERT_EQ(ports, orla_lv2::portCount(p)) << p.uri;
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(lp, minimum.data(), maximum.data(), defaults.data());
    for (uint32_t c = 0; c < p.controlCount; ++c) {
      const ControlPort& port = p.controls[c];
      const uint32_t index = p.inputs + p.outputs + c;
      float want = float(port.defaultValue);
      if (port.parameter == ORLA_PARAM_OUTPUT_MODE) {
        want = p.inputs == 2 ? 0.0f : 1.0f;  // stereo on speakers, surround on headphones
      } else if (port.parameter != orla_lv2::kNoParameter) {
        want = float(orla::kParameters[port.parameter].builtInDefault);
        EXPECT_EQ(minimum[index], float(orla::kParameters[port.parameter].minimum)) << p.uri << " " << port.symbol;
      } else {
        want = 0.0f;  // the limiter starts off
      }
      EXPECT_EQ(defaults[index], want) << p.uri << " " << port.symbol;
      EXPECT_EQ(maximum[index], float(port.maximum)) << p.uri << " " << port.symbol;
    }
  }
}

// Every plugin reports its latency the way hosts look for it: an output control port with
// lv2:reportsLatency, which after a run holds the frames by which the output lags at the instance's rate.
// With processing off (the stereo plugin's bypass) an impulse comes out exactly that late.
TEST_F(Bundle, LatencyPortReportsWhereAnImpulseComesOut) {
  LilvNode* reportsLatency = lilv_new_uri(world_, LV2_CORE__reportsLatency);
  for (const PluginInfo& p : orla_lv2::kPlugins) {
    const LilvPlugin* lp = plugin(p.uri);
    ASSERT_NE(lp, nullptr);
    ASSERT_TRUE(lilv_plugin_has_latency(lp)) << p.uri;
    const uint32_t index = lilv_plugin_get_latency_port_index(lp);
    EXPECT_EQ(index, orla_lv2::latencyPortIndex(p)) << p.uri;
    const LilvPort* port = lilv_plugin_get_port_by_index(lp, index);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(lp, port)), orla_lv2::kLatencySymbol);
    EXPECT_TRUE(lilv_port_has_property(lp, port, reportsLatency)) << p.uri;

    for (uint32_t rate : {48000u, 96000u, 25599u, 22050u, 16000u, 11025u, 8000u, 3830u}) {
      SCOPED_TRACE(std::string(p.uri) + " at " + std::to_string(rate));
      constexpr uint32_t kFrames = 256, kAt = 10;
      std::vector<std::vector<float>> in(p.inputs, std::vector<float>(kFrames, 0.0f)),
          out(p.outputs, std::vector<float>(kFrames));
      in[0][kAt] = 1.0f;
      std::vector<float> controls(orla_lv2::portCount(p));
      std::vector<float> minimum(controls.size()), maximum(controls.size());
      lilv_plugin_get_port_ranges_float(lp, minimum.data(), maximum.data(), controls.data());
      const bool bypass = p.processingIsBypass && p.inputs == 2;
      for (uint32_t c = 0; c < p.controlCount; ++c) {
        if (bypass && p.controls[c].parameter == ORLA_PARAM_PROCESSING_ENABLE) controls[p.inputs + p.outputs + c] = 0;
      }
      float latency = -1.0f;
      LilvInstance* instance = lilv_plugin_instantiate(lp, rate, nullptr);
      ASSERT_NE(instance, nullptr);
      for (uint32_t c = 0; c < p.inputs; ++c) lilv_instance_connect_port(instance, c, in[c].data());
      for (uint32_t c = 0; c < p.outputs; ++c) lilv_instance_connect_port(instance, p.inputs + c, out[c].data());
      for (uint32_t c = 0; c < p.controlCount; ++c)
        lilv_instance_connect_port(instance, p.inputs + p.outputs + c, &controls[p.inputs + p.outputs + c]);
      lilv_instance_connect_port(instance, index, &latency);
      lilv_instance_activate(instance);
      lilv_instance_run(instance, kFrames);
      lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
      EXPECT_EQ(latency, float(orla::latencyFrames(rate)));
      EXPECT_LE(latency, maximum[index]);
      if (bypass) {
        uint32_t peak = 0;
        for (uint32_t i = 0; i < kFrames; ++i) peak = std::fabs(out[0][i]) > std::fabs(out[0][peak]) ? i : peak;
        EXPECT_EQ(peak, kAt + orla::latencyFrames(rate));
      }
    }
  }
  lilv_node_free(reportsLatency);
}

struct PresetValues {
  std::string label;
  std::map<std::string, float> values;  // by port symbol
};

void collect(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
  auto* self = static_cast<std::pair<PresetValues*, LV2_URID>*>(user);
  EXPECT_EQ(type, self->second) << symbol << " is not a float";
  if (type == self->second && size == sizeof(float)) {
    self->first->values[symbol] = *static_cast<const float*>(value);
  }
}

// The presets of a plugin, loaded the way a host loads them: by the lv2:appliesTo of the bundle's manifest,
// then as lilv states with their port values.
std::vector<PresetValues> loadPresets(LilvWorld* world, const LilvPlugin* lp) {
  UridMap urid;
  std::vector<PresetValues> out;
  LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
  LilvNodes* presets = lilv_plugin_get_related(lp, presetClass);
  LILV_FOREACH (nodes, i, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    EXPECT_GE(lilv_world_load_resource(world, preset), 0);
    LilvState* state = lilv_state_new_from_world(world, &urid.map, preset);
    EXPECT_NE(state, nullptr) << lilv_node_as_uri(preset);
    if (state == nullptr) continue;
    PresetValues values;
    values.label = lilv_state_get_label(state) ? lilv_state_get_label(state) : "";
    std::pair<PresetValues*, LV2_URID> user{&values, urid.id(LV2_ATOM__Float)};
    lilv_state_emit_port_values(state, collect, &user);
    lilv_state_free(state);
    out.push_back(values);
  }
  lilv_nodes_free(presets);
  lilv_node_free(presetClass);
  return out;
}

const orla::Preset* presetLabelled(const std::string& label) {
  for (uint32_t i = 0; i < orla::presetCount(); ++i) {
    if (label == orla::presetTable()[i].displayName) return &orla::presetTable()[i];
  }
  return nullptr;
}

struct PresetCase {
  const char* uri;
  std::set<std::string> names;  // the presets that suit the plugin
};

// Every preset that suits a plugin loads through lilv with its label and, for every control but the bypass
// and limit switches, the preset's value or the default; the output only where the preset picks one. A
// preset that picks headphones or speakers does not suit the six-channel plugin.
TEST_F(Bundle, PresetsLoadWithTheSupportLibrarysValues) {
  const std::set<std::string> all = {"film-headphones", "music-speakers", "music-headphones", "games",
                                     "late-night",      "neutral"};
  const PresetCase cases[] = {{"urn:orla:surround-to-stereo", all},
                              {"urn:orla:7.1-to-stereo", all},
                              {"urn:orla:stereo", all},
                              {"urn:orla:bass-management", {"late-night", "neutral"}}};
  for (const PresetCase& pc : cases) {
    const PluginInfo* p = nullptr;
    for (const PluginInfo& info : orla_lv2::kPlugins) p = std::strcmp(info.uri, pc.uri) == 0 ? &info : p;
    ASSERT_NE(p, nullptr);
    std::set<std::string> found;
    for (const PresetValues& loaded : loadPresets(world_, plugin(pc.uri))) {
      const orla::Preset* preset = presetLabelled(loaded.label);
      ASSERT_NE(preset, nullptr) << pc.uri << ": unknown preset " << loaded.label;
      found.insert(preset->name);
      std::map<std::string, float> want;
      for (uint32_t c = 0; c < p->controlCount; ++c) {
        const ControlPort& port = p->controls[c];
        if (port.parameter == orla_lv2::kNoParameter || port.parameter == ORLA_PARAM_PROCESSING_ENABLE) continue;
        bool named = false;
        float value = float(port.defaultValue);
        for (uint32_t i = 0; i < preset->valueCount; ++i) {
          if (preset->values[i].parameter == port.parameter) named = true, value = float(preset->values[i].value);
        }
        if (named || port.parameter != ORLA_PARAM_OUTPUT_MODE) want[port.symbol] = value;
      }
      EXPECT_EQ(loaded.values, want) << pc.uri << " " << preset->name;
    }
    EXPECT_EQ(found, pc.names) << pc.uri;
  }
}

// A preset applied to an instance that lilv made renders, bit for bit, what the library renders with the
// preset's values on top of the role's setup.
TEST_F(Bundle, PresetRendersThroughALilvInstance) {
  const struct {
    const char* uri;
    const char* preset;
  } cases[] = {{"urn:orla:surround-to-stereo", "film-headphones"},
               {"urn:orla:stereo", "music-speakers"},
               {"urn:orla:bass-management", "late-night"},
               {"urn:orla:7.1-to-stereo", "games"}};
  constexpr uint32_t kRate = 48000, kFrames = 4096;
  for (const auto& pc : cases) {
    const PluginInfo* p = nullptr;
    for (const PluginInfo& info : orla_lv2::kPlugins) p = std::strcmp(info.uri, pc.uri) == 0 ? &info : p;
    ASSERT_NE(p, nullptr);
    const orla::Preset* preset = orla::findPreset(pc.preset);
    ASSERT_NE(preset, nullptr);
    PresetValues values;
    for (const PresetValues& loaded : loadPresets(world_, plugin(pc.uri))) {
      if (loaded.label == preset->displayName) values = loaded;
    }
    ASSERT_FALSE(values.values.empty()) << pc.uri << " " << pc.preset;

    const LilvPlugin* lp = plugin(pc.uri);
    const uint32_t ports = lilv_plugin_get_num_ports(lp);
    std::vector<float> minimum(ports), maximum(ports), controls(ports);
    lilv_plugin_get_port_ranges_float(lp, minimum.data(), maximum.data(), controls.data());
    for (uint32_t c = 0; c < p->controlCount; ++c) {
      const auto v = values.values.find(p->controls[c].symbol);
      if (v != values.values.end()) controls[p->inputs + p->outputs + c] = v->second;
    }
    std::vector<std::vector<float>> in(p->inputs, std::vector<float>(kFrames)), out(p->outputs,
                                                                                      std::vector<float>(kFrames));
    std::vector<float> interleaved(size_t(kFrames) * p->libraryInputs);
    uint32_t noise = 0x9e3779b9u;
    for (uint32_t i = 0; i < kFrames; ++i) {
      for (uint32_t c = 0; c < p->inputs; ++c) {
        noise = noise * 1664525u + 1013904223u;
        in[c][i] = float(int32_t(noise >> 8) - (1 << 23)) / float(1 << 24);
      }
    }
    LilvInstance* instance = lilv_plugin_instantiate(lp, kRate, nullptr);
    ASSERT_NE(instance, nullptr) << pc.uri;
    for (uint32_t c = 0; c < p->inputs; ++c) lilv_instance_connect_port(instance, c, in[c].data());
    for (uint32_t c = 0; c < p->outputs; ++c) lilv_instance_connect_port(instance, p->inputs + c, out[c].data());
    for (uint32_t c = 0; c < p->controlCount; ++c) {
      lilv_instance_connect_port(instance, p->inputs + p->outputs + c, &controls[p->inputs + p->outputs + c]);
    }
    lilv_instance_activate(instance);
    lilv_instance_run(instance, kFrames);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);

    // The library: the role's setup, then the preset's values that are not the library's own defaults.
    IZelTechWrapper* object = ZelCreateTechInstance();
    ASSERT_TRUE(object->Configure(kRate, p->libraryInputs, p->outputs, true));
    for (uint32_t i = 0; i < p->fixedCount; ++i) object->SetParameter(p->fixed[i].parameter, p->fixed[i].value);
    if (p->outputs == 2) object->SetParameter(ORLA_PARAM_OUTPUT_MODE, p->inputs == 2 ? 0 : 1);
    for (uint32_t i = 0; i < preset->valueCount; ++i) {
      const orla::PresetValue& v = preset->values[i];
      bool offered = false;
      for (uint32_t c = 0; c < p->controlCount; ++c) offered = offered || p->controls[c].parameter == v.parameter;
      if (offered) object->SetParameter(v.parameter, v.value);
    }
    std::vector<float> frames(size_t(kFrames) * p->inputs);
    for (uint32_t i = 0; i < kFrames; ++i) {
      for (uint32_t c = 0; c < p->inputs; ++c) frames[size_t(i) * p->inputs + c] = in[c][i];
    }
    if (p->inputs == 8) {  // FL FR FC LFE RL RR SL SR: each surround is back x k + side x k
      for (uint32_t i = 0; i < kFrames; ++i) {
        const float* f = &frames[size_t(i) * 8];
        float* o = &interleaved[size_t(i) * 6];
        const float k = 0.70710678f;
        for (int c = 0; c < 4; ++c) o[c] = f[c];
        o[4] = f[4] * k + f[6] * k;
        o[5] = f[5] * k + f[7] * k;
      }
    } else {
      interleaved = frames;
    }
    std::vector<float> want(size_t(kFrames) * p->outputs);
    object->Process(interleaved.data(), kFrames, want.data());
    ZelDestroyTechInstance(object);
    size_t differing = 0;
    for (uint32_t i = 0; i < kFrames; ++i) {
      for (uint32_t c = 0; c < p->outputs; ++c) differing += out[c][i] != want[size_t(i) * p->outputs + c];
    }
    EXPECT_EQ(differing, 0u) << pc.uri << " with " << pc.preset;
  }
}

}  // namespace
