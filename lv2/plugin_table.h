// The four ORLA LV2 plugins described once: their URIs, audio ports, the parameters each one fixes and the
// control ports it offers, each port built from the parameter table (orla/parameters.h) so its symbol,
// range, default and choices are those every front end shows. The plugin binary (orla_lv2.cpp) and the
// Turtle generator (ttl_gen.cpp) both read these tables, so a port's index, range and default in the
// bundle's data always match what run() does.
//
// Port indices: the audio inputs first, then the audio outputs, then the control ports in table order.
#ifndef ORLA_LV2_PLUGIN_TABLE_H
#define ORLA_LV2_PLUGIN_TABLE_H

#include <stdint.h>

#include "orla/orla.h"
#include "orla/parameters.h"

namespace orla_lv2 {

// The plugins' own limit switch, which is no library parameter.
inline constexpr uint32_t kNoParameter = 0xffffffffu;

// A control port: one parameter of the table in orla/parameters.h, with the range the plugin's role offers,
// or the plugin's own limit switch.
struct ControlPort {
  const char* symbol;
  const char* name;
  uint32_t parameter;  // OrlaParameterId, or kNoParameter
  orla::ParameterKind kind;
  int32_t minimum;
  int32_t maximum;
  // The port's default: the value a fresh library object starts from, exactly (the input gain's 0.5 is
  // -6.02 dB, which no whole decibel reproduces). A fresh plugin hands the library nothing but the
  // controls the host moved away from here, so with every port at its default it renders like a fresh
  // library object. The output control, whose fresh library value no host value selects, defaults to the
  // role's choice instead and is set on every fresh object (setAtStart).
  double defaultValue;
  bool setAtStart;
  const orla::ChoiceLabel* points;  // the choices within [minimum, maximum]
  uint32_t pointCount;
  const char* comment;
  bool optional;  // lv2:connectionOptional: a port added after the plugin was first released
};

struct AudioPort {
  const char* symbol;       // suffix after "in_" / "out_"
  const char* name;
  const char* designation;  // local name in the port-groups vocabulary
};

struct FixedParameter {
  uint32_t parameter;
  int32_t value;
};

struct PluginInfo {
  const char* uri;
  uint32_t rendering;    // the orla::Rendering the role runs: it offers every parameter acting there
  const char* fileStem;  // <fileStem>.ttl in the bundle
  const char* name;
  const char* comment;
  uint32_t inputs;         // audio input ports
  uint32_t outputs;        // audio output ports, and the output channel count given to Configure
  uint32_t libraryInputs;  // the input channel count given to Configure: 6 where eight inputs fold to 5.1
  // The processing switch is the host's bypass (lv2:designation lv2:enabled): switched off, the plugin
  // renders the library's plain stereo down-mix. Not where that would drop channels (six out).
  bool processingIsBypass;
  const FixedParameter* fixed;
  uint32_t fixedCount;
  const ControlPort* controls;
  uint32_t controlCount;
};

// Channel orders of the audio port lists, the orders hosts map channels by index in: FL FR FC LFE SL SR for
// 5.1, and PipeWire's, ffmpeg's and WAV's FL FR FC LFE RL RR SL SR for 7.1.
inline constexpr AudioPort kSurroundChannels[6] = {
    {"fl", "Front left", "left"},
    {"fr", "Front right", "right"},
    {"fc", "Center", "center"},
    {"lfe", "LFE", "lowFrequencyEffects"},
    {"sl", "Surround left", "rearLeft"},
    {"sr", "Surround right", "rearRight"},
};
inline constexpr AudioPort kSevenOneChannels[8] = {
    {"fl", "Front left", "left"},
    {"fr", "Front right", "right"},
    {"fc", "Center", "center"},
    {"lfe", "LFE", "lowFrequencyEffects"},
    {"rl", "Back left", "rearLeft"},
    {"rr", "Back right", "rearRight"},
    {"sl", "Side left", "sideLeft"},
    {"sr", "Side right", "sideRight"},
};
inline constexpr AudioPort kStereoChannels[2] = {
    {"fl", "Left", "left"},
    {"fr", "Right", "right"},
};

// The port of a parameter: the table's range, exact default and description, or a narrower maximum, a
// default and a comment the role chooses.
constexpr ControlPort control(uint32_t id, int32_t maximum, const char* comment, double defaultValue) {
  const orla::ParameterInfo& p = orla::kParameters[id];
  uint32_t points = 0;
  for (uint32_t i = 0; i < p.choiceCount; ++i) points += p.choices[i].value <= maximum ? 1 : 0;
  return {p.symbol,        p.displayName, id,      p.kind,
          p.minimum,       maximum,       defaultValue, id == ORLA_PARAM_OUTPUT_MODE,
          p.choiceCount > 0 ? p.choices : nullptr, points, comment, false};
}
constexpr ControlPort control(uint32_t id) {
  const orla::ParameterInfo& p = orla::kParameters[id];
  return control(id, p.maximum, p.description, p.builtInDefault);
}

// The shared safety limiter after the library (orla/safety_limiter.h), at its default ceiling and release.
// Off by default, so a fresh plugin renders what a fresh library object renders.
inline constexpr ControlPort kLimitControl = {
    "limit", "Safety limiter", kNoParameter, orla::ParameterKind::Flag, 0, 1, 0.0, false, nullptr, 0,
    "Keeps every output sample at or below -0.1 dBFS: instant gain reduction on overload, recovery at about "
    "1 dB per 20 ms; below the ceiling the output is the library's, bit for bit",
    true};

// Controls every plugin has, then the front pair's bass enhancer. The order of each list is the port order
// that hosts and saved sessions know; new controls go at the end, connection-optional.
#define ORLA_LV2_COMMON_CONTROLS                                                                          \
  control(ORLA_PARAM_PROCESSING_ENABLE), control(ORLA_PARAM_INPUT_GAIN), control(ORLA_PARAM_OUTPUT_GAIN), \
      control(ORLA_PARAM_BYPASS_GAIN)
#define ORLA_LV2_FRONT_BASS_CONTROLS                                                      \
  control(ORLA_PARAM_STEREO_BASS_ENABLE), control(ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE), \
      control(ORLA_PARAM_STEREO_BASS_LEVEL)

// The stereo-output plugins offer speakers and headphones (six channels need six outputs), and start where
// the orla command starts: surround on headphones, stereo on speakers.
inline constexpr ControlPort kSurroundOutputControl =
    control(ORLA_PARAM_OUTPUT_MODE, 1, "Render for loudspeakers or for headphones", 1.0);
inline constexpr ControlPort kStereoOutputControl =
    control(ORLA_PARAM_OUTPUT_MODE, 1, "Render for loudspeakers or for headphones", 0.0);

// The 5.1 and the 7.1 plugin.
inline constexpr ControlPort kSurroundToStereoControls[] = {
    ORLA_LV2_COMMON_CONTROLS,
    kSurroundOutputControl,
    control(ORLA_PARAM_SURROUND_LEVEL),
    control(ORLA_PARAM_CENTER_SHELF_LEVEL),
    control(ORLA_PARAM_STEREO_PRESENCE_LEVEL),
    ORLA_LV2_FRONT_BASS_CONTROLS,
    kLimitControl,
};

inline constexpr ControlPort kStereoControls[] = {
    ORLA_LV2_COMMON_CONTROLS,
    kStereoOutputControl,
    ORLA_LV2_FRONT_BASS_CONTROLS,
    control(ORLA_PARAM_STEREO_PRESENCE_LEVEL),
    control(ORLA_PARAM_STEREO_SHELF_LEVEL),
    control(ORLA_PARAM_SPATIAL_ENABLE),
    control(ORLA_PARAM_SPATIAL_MODE),
    control(ORLA_PARAM_SPATIAL_SPACE_LEVEL),
    control(ORLA_PARAM_SPATIAL_CENTER_LEVEL),
    control(ORLA_PARAM_LIMITER_DEPTH),
    kLimitControl,
};

inline constexpr ControlPort kBassManagementControls[] = {
    ORLA_LV2_COMMON_CONTROLS,
    control(ORLA_PARAM_CROSSOVER_CHOICE),
    control(ORLA_PARAM_LFE_BASS_ENABLE),
    control(ORLA_PARAM_LFE_BASS_SPEAKER_SIZE),
    control(ORLA_PARAM_LFE_BASS_LEVEL),
    control(ORLA_PARAM_SURROUND_LEVEL),
    control(ORLA_PARAM_CENTER_SHELF_LEVEL),
    control(ORLA_PARAM_CENTER_PRESENCE_LEVEL),
    control(ORLA_PARAM_STEREO_PRESENCE_LEVEL),
    ORLA_LV2_FRONT_BASS_CONTROLS,
    kLimitControl,
};

#undef ORLA_LV2_COMMON_CONTROLS
#undef ORLA_LV2_FRONT_BASS_CONTROLS

// Parameters the role decides, set in this order after every Configure.
inline constexpr FixedParameter kSurroundToStereoFixed[] = {{ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 0},
                                                            {ORLA_PARAM_INPUT_MODE, 1}};
inline constexpr FixedParameter kStereoFixed[] = {{ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 0},
                                                  {ORLA_PARAM_INPUT_MODE, 0}};
inline constexpr FixedParameter kBassManagementFixed[] = {{ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1},
                                                          {ORLA_PARAM_INPUT_MODE, 1},
                                                          {ORLA_PARAM_OUTPUT_MODE, 2}};

#define ORLA_LV2_TABLE(table) table, static_cast<uint32_t>(sizeof(table) / sizeof(table[0]))

// New plugins go at the end: hosts that saved a session know the others by URI, the binary's descriptor
// index is this order.
inline constexpr PluginInfo kPlugins[] = {
    {"urn:orla:surround-to-stereo", orla::kSurroundToStereo, "surround-to-stereo", "ORLA 5.1 to stereo",
     "Virtual surround: renders 5.1 to a stereo pair for loudspeakers or headphones", 6, 2, 6, true,
     ORLA_LV2_TABLE(kSurroundToStereoFixed), ORLA_LV2_TABLE(kSurroundToStereoControls)},
    {"urn:orla:stereo", orla::kStereoPath, "stereo", "ORLA stereo",
     "Stereo enhancement: spatial processing, bass enhancer, presence and shelf boosts and a peak limiter", 2, 2,
     2, true, ORLA_LV2_TABLE(kStereoFixed), ORLA_LV2_TABLE(kStereoControls)},
    {"urn:orla:bass-management", orla::kSurroundToSix, "bass-management", "ORLA 5.1 bass management",
     "Re-renders 5.1 to 5.1 with a bass-management crossover between the LFE channel and the others", 6, 6, 6,
     false, ORLA_LV2_TABLE(kBassManagementFixed), ORLA_LV2_TABLE(kBassManagementControls)},
    {"urn:orla:7.1-to-stereo", orla::kSurroundToStereo, "7.1-to-stereo", "ORLA 7.1 to stereo",
     "Virtual surround for 7.1: folds each side's back and side surround into one surround channel (-3 dB "
     "each) and renders the 5.1 to a stereo pair for loudspeakers or headphones",
     8, 2, 6, true, ORLA_LV2_TABLE(kSurroundToStereoFixed), ORLA_LV2_TABLE(kSurroundToStereoControls)},
};
inline constexpr uint32_t kPluginCount = sizeof(kPlugins) / sizeof(kPlugins[0]);

#undef ORLA_LV2_TABLE

// Each plugin offers a control for exactly the parameters that act in its rendering and that its role
// does not fix, each once.
constexpr bool offersItsRendering(const PluginInfo& p) {
  for (uint32_t id = 0; id < ORLA_PARAM_COUNT; ++id) {
    bool fixed = false;
    for (uint32_t i = 0; i < p.fixedCount; ++i) fixed = fixed || p.fixed[i].parameter == id;
    uint32_t offered = 0;
    for (uint32_t c = 0; c < p.controlCount; ++c) offered += p.controls[c].parameter == id ? 1 : 0;
    const bool acts = (orla::kParameters[id].actsIn & p.rendering) != 0;
    if (offered != (acts && !fixed ? 1u : 0u)) return false;
  }
  return true;
}
static_assert(offersItsRendering(kPlugins[0]) && offersItsRendering(kPlugins[1]) &&
                  offersItsRendering(kPlugins[2]) && offersItsRendering(kPlugins[3]),
              "a plugin's controls are the parameters acting in its rendering");

// The processing switch, where it is the host's bypass, must be a toggle that starts on.
constexpr bool bypassSwitchIsAToggle(const PluginInfo& p) {
  if (!p.processingIsBypass) return true;
  for (uint32_t c = 0; c < p.controlCount; ++c) {
    const ControlPort& port = p.controls[c];
    if (port.parameter == ORLA_PARAM_PROCESSING_ENABLE)
      return port.kind == orla::ParameterKind::Flag && port.defaultValue == 1.0;
  }
  return false;
}
static_assert(bypassSwitchIsAToggle(kPlugins[0]) && bypassSwitchIsAToggle(kPlugins[1]) &&
                  bypassSwitchIsAToggle(kPlugins[2]) && bypassSwitchIsAToggle(kPlugins[3]),
              "the bypass is the processing switch");

// Every plugin ends its port list with an output control that reports the latency in frames
// (lv2:reportsLatency): the library's output lags its input below 25.6 kHz.
inline constexpr const char* kLatencySymbol = "latency";
constexpr uint32_t latencyPortIndex(const PluginInfo& p) { return p.inputs + p.outputs + p.controlCount; }
constexpr uint32_t portCount(const PluginInfo& p) { return latencyPortIndex(p) + 1; }

inline const AudioPort* channelsFor(uint32_t count) {
  return count == 8 ? kSevenOneChannels : count == 6 ? kSurroundChannels : kStereoChannels;
}

}  // namespace orla_lv2

#endif  // ORLA_LV2_PLUGIN_TABLE_H
