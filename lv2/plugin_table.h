// The three ORLA LV2 plugins described once: their URIs, audio ports, the parameters each one fixes and the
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

// A control port: one parameter of the table in orla/parameters.h, with the range the plugin's role offers.
struct ControlPort {
  const char* symbol;
  const char* name;
  uint32_t parameter;  // OrlaParameterId
  orla::ParameterKind kind;
  int32_t minimum;
  int32_t maximum;
  // What a fresh library object reads back. run() hands every control to the library on its first run,
  // so the port default must be a host value; the two gains whose built-in value is not one start from
  // their read-back (-6 and -2 dB).
  int32_t defaultValue;
  const orla::ChoiceLabel* points;  // the choices within [minimum, maximum]
  uint32_t pointCount;
  const char* comment;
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
  uint32_t inputs;   // audio input ports (and the input channel count given to Configure)
  uint32_t outputs;  // audio output ports (and the output channel count)
  const FixedParameter* fixed;
  uint32_t fixedCount;
  const ControlPort* controls;
  uint32_t controlCount;
};

// Channel order of every audio port list: FL, FR, FC, LFE, SL, SR (the order hosts map channels by index).
inline constexpr AudioPort kSurroundChannels[6] = {
    {"fl", "Front left", "left"},
    {"fr", "Front right", "right"},
    {"fc", "Center", "center"},
    {"lfe", "LFE", "lowFrequencyEffects"},
    {"sl", "Surround left", "rearLeft"},
    {"sr", "Surround right", "rearRight"},
};
inline constexpr AudioPort kStereoChannels[2] = {
    {"fl", "Left", "left"},
    {"fr", "Right", "right"},
};

// The port of a parameter: the table's range and description, or a narrower maximum the role needs with a
// comment that says what is left.
constexpr ControlPort control(uint32_t id, int32_t maximum, const char* comment) {
  const orla::ParameterInfo& p = orla::kParameters[id];
  uint32_t points = 0;
  for (uint32_t i = 0; i < p.choiceCount; ++i) points += p.choices[i].value <= maximum ? 1 : 0;
  return {p.symbol, p.displayName, id, p.kind, p.minimum, maximum, p.readBackDefault,
          p.choiceCount > 0 ? p.choices : nullptr, points, comment};
}
constexpr ControlPort control(uint32_t id) {
  return control(id, orla::kParameters[id].maximum, orla::kParameters[id].description);
}

// Controls every plugin has, then the front pair's bass enhancer. The order of each list is the port order
// that hosts and saved sessions know; new controls go at the end.
#define ORLA_LV2_COMMON_CONTROLS                                                                          \
  control(ORLA_PARAM_PROCESSING_ENABLE), control(ORLA_PARAM_INPUT_GAIN), control(ORLA_PARAM_OUTPUT_GAIN), \
      control(ORLA_PARAM_BYPASS_GAIN)
#define ORLA_LV2_FRONT_BASS_CONTROLS                                                      \
  control(ORLA_PARAM_STEREO_BASS_ENABLE), control(ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE), \
      control(ORLA_PARAM_STEREO_BASS_LEVEL)

// The stereo plugins offer speakers and headphones; six channels need six outputs.
inline constexpr ControlPort kStereoOutputControl =
    control(ORLA_PARAM_OUTPUT_MODE, 1, "Render for loudspeakers or for headphones");

inline constexpr ControlPort kSurroundToStereoControls[] = {
    ORLA_LV2_COMMON_CONTROLS,
    kStereoOutputControl,
    control(ORLA_PARAM_SURROUND_LEVEL),
    control(ORLA_PARAM_CENTER_SHELF_LEVEL),
    control(ORLA_PARAM_STEREO_PRESENCE_LEVEL),
    ORLA_LV2_FRONT_BASS_CONTROLS,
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

inline constexpr PluginInfo kPlugins[] = {
    {"urn:orla:surround-to-stereo", orla::kSurroundToStereo, "surround-to-stereo", "ORLA 5.1 to stereo",
     "Virtual surround: renders 5.1 to a stereo pair for loudspeakers or headphones", 6, 2,
     ORLA_LV2_TABLE(kSurroundToStereoFixed), ORLA_LV2_TABLE(kSurroundToStereoControls)},
    {"urn:orla:stereo", orla::kStereoPath, "stereo", "ORLA stereo",
     "Stereo enhancement: spatial processing, bass enhancer, presence and shelf boosts and a peak limiter", 2, 2,
     ORLA_LV2_TABLE(kStereoFixed), ORLA_LV2_TABLE(kStereoControls)},
    {"urn:orla:bass-management", orla::kSurroundToSix, "bass-management", "ORLA 5.1 bass management",
     "Re-renders 5.1 to 5.1 with a bass-management crossover between the LFE channel and the others", 6, 6,
     ORLA_LV2_TABLE(kBassManagementFixed), ORLA_LV2_TABLE(kBassManagementControls)},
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
                  offersItsRendering(kPlugins[2]),
              "a plugin's controls are the parameters acting in its rendering");

inline const AudioPort* channelsFor(uint32_t count) {
  return count == 6 ? kSurroundChannels : kStereoChannels;
}

}  // namespace orla_lv2

#endif  // ORLA_LV2_PLUGIN_TABLE_H
