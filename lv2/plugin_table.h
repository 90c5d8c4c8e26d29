// The three ORLA LV2 plugins described once: their URIs, audio ports, the parameters each one fixes and the
// control ports it offers. The plugin binary (orla_lv2.cpp) and the Turtle generator (ttl_gen.cpp) both read
// these tables, so a port's index, range and default in the bundle's data always match what run() does.
//
// Port indices: the audio inputs first, then the audio outputs, then the control ports in table order.
#ifndef ORLA_LV2_PLUGIN_TABLE_H
#define ORLA_LV2_PLUGIN_TABLE_H

#include <stdint.h>

#include "orla/orla.h"

namespace orla_lv2 {

enum class ControlKind {
  Toggle,   // 0 / 1
  Decibel,  // whole dB
  Percent,  // whole percent
  Choice,   // an index into the port's scale points
};

struct ScalePoint {
  int32_t value;
  const char* label;
};

struct ControlPort {
  const char* symbol;
  const char* name;
  uint32_t parameter;  // OrlaParameterId
  ControlKind kind;
  int32_t minimum;
  int32_t maximum;
  int32_t defaultValue;  // what a fresh library object reads back, unless the plugin's role decides otherwise
  const ScalePoint* points;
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

inline constexpr ScalePoint kOutputChoices[] = {{0, "Speakers"}, {1, "Headphones"}};
inline constexpr ScalePoint kSpeakerSizes[] = {{0, "40 Hz"},  {1, "60 Hz"},  {2, "100 Hz"}, {3, "150 Hz"},
                                               {4, "200 Hz"}, {5, "250 Hz"}, {6, "300 Hz"}, {7, "400 Hz"}};
inline constexpr ScalePoint kSpatialModes[] = {{0, "Mid/side"}, {1, "Cross-feed"}, {2, "Mono band"}};
inline constexpr ScalePoint kCrossovers[] = {{0, "80 Hz"}, {1, "120 Hz"}, {2, "160 Hz"}, {3, "200 Hz"}};

#define ORLA_LV2_POINTS(table) table, static_cast<uint32_t>(sizeof(table) / sizeof(table[0]))

// Controls every plugin has.
#define ORLA_LV2_COMMON_CONTROLS                                                                              \
  {"processing", "Processing", ORLA_PARAM_PROCESSING_ENABLE, ControlKind::Toggle, 0, 1, 1, nullptr, 0,         \
   "Off renders the plain stereo down-mix at the bypass gain"},                                               \
      {"input_gain", "Input gain", ORLA_PARAM_INPUT_GAIN, ControlKind::Decibel, -40, 12, -6, nullptr, 0,       \
       "Gain on every input channel before processing"},                                                      \
      {"output_gain", "Output gain", ORLA_PARAM_OUTPUT_GAIN, ControlKind::Decibel, -40, 12, 0, nullptr, 0,     \
       "Gain on every output channel after processing"},                                                      \
      {"bypass_gain", "Bypass gain", ORLA_PARAM_BYPASS_GAIN, ControlKind::Decibel, -40, 12, -2, nullptr, 0,    \
       "Gain of the down-mix while processing is off"}

#define ORLA_LV2_FRONT_BASS_CONTROLS                                                                          \
  {"bass", "Bass enhancer", ORLA_PARAM_STEREO_BASS_ENABLE, ControlKind::Toggle, 0, 1, 1, nullptr, 0,           \
   "Bass enhancer on the front pair"},                                                                        \
      {"bass_size", "Bass speaker size", ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, ControlKind::Choice, 0, 7, 3,    \
       ORLA_LV2_POINTS(kSpeakerSizes), "Corner of the front bass enhancer, after the speakers' size"},        \
      {"bass_level", "Bass level", ORLA_PARAM_STEREO_BASS_LEVEL, ControlKind::Percent, 0, 100, 30, nullptr, 0, \
       "Level of the front bass enhancer's resonant bands"}

inline constexpr ControlPort kSurroundToStereoControls[] = {
    ORLA_LV2_COMMON_CONTROLS,
    {"output", "Output", ORLA_PARAM_OUTPUT_MODE, ControlKind::Choice, 0, 1, 0, ORLA_LV2_POINTS(kOutputChoices),
     "Render for loudspeakers or for headphones"},
    {"surround_level", "Surround level", ORLA_PARAM_SURROUND_LEVEL, ControlKind::Percent, 0, 100, 60, nullptr, 0,
     "Extra level of the virtual surround feeds"},
    {"center_shelf", "Center shelf", ORLA_PARAM_CENTER_SHELF_LEVEL, ControlKind::Percent, 0, 100, 50, nullptr, 0,
     "Shelf boost of the center feed"},
    {"presence", "Presence", ORLA_PARAM_STEREO_PRESENCE_LEVEL, ControlKind::Percent, 0, 100, 30, nullptr, 0,
     "Presence boost of the front pair"},
    ORLA_LV2_FRONT_BASS_CONTROLS,
};

inline constexpr ControlPort kStereoControls[] = {
    ORLA_LV2_COMMON_CONTROLS,
    {"output", "Output", ORLA_PARAM_OUTPUT_MODE, ControlKind::Choice, 0, 1, 0, ORLA_LV2_POINTS(kOutputChoices),
     "Render for loudspeakers or for headphones"},
    ORLA_LV2_FRONT_BASS_CONTROLS,
    {"presence", "Presence", ORLA_PARAM_STEREO_PRESENCE_LEVEL, ControlKind::Percent, 0, 100, 30, nullptr, 0,
     "Presence boost of both channels"},
    {"shelf", "Shelf level", ORLA_PARAM_STEREO_SHELF_LEVEL, ControlKind::Percent, 0, 100, 40, nullptr, 0,
     "Shelf boost of both channels (held at unity in cross-feed mode)"},
    {"spatial", "Spatial processor", ORLA_PARAM_SPATIAL_ENABLE, ControlKind::Toggle, 0, 1, 1, nullptr, 0,
     "Stereo-image processing"},
    {"spatial_mode", "Spatial mode", ORLA_PARAM_SPATIAL_MODE, ControlKind::Choice, 0, 2, 0,
     ORLA_LV2_POINTS(kSpatialModes), "How the stereo image is rebuilt"},
    {"spatial_space", "Space", ORLA_PARAM_SPATIAL_SPACE_LEVEL, ControlKind::Percent, 0, 100, 80, nullptr, 0,
     "Width of the rebuilt stereo image"},
    {"spatial_center", "Center level", ORLA_PARAM_SPATIAL_CENTER_LEVEL, ControlKind::Percent, 0, 100, 50, nullptr,
     0, "Level of the center image"},
    {"limiter_depth", "Limiter depth", ORLA_PARAM_LIMITER_DEPTH, ControlKind::Percent, 0, 100, 75, nullptr, 0,
     "How far the output limiter may pull the gain down"},
};

inline constexpr ControlPort kBassManagementControls[] = {
    ORLA_LV2_COMMON_CONTROLS,
    {"crossover", "Crossover", ORLA_PARAM_CROSSOVER_CHOICE, ControlKind::Choice, 0, 3, 0,
     ORLA_LV2_POINTS(kCrossovers), "Corner of the crossover between the LFE channel and the others"},
    {"lfe_bass", "LFE bass enhancer", ORLA_PARAM_LFE_BASS_ENABLE, ControlKind::Toggle, 0, 1, 1, nullptr, 0,
     "Bass enhancer on the LFE channel instead of the crossover low-pass"},
    {"lfe_bass_size", "LFE speaker size", ORLA_PARAM_LFE_BASS_SPEAKER_SIZE, ControlKind::Choice, 0, 7, 0,
     ORLA_LV2_POINTS(kSpeakerSizes), "Corner of the LFE bass enhancer"},
    {"lfe_bass_level", "LFE bass level", ORLA_PARAM_LFE_BASS_LEVEL, ControlKind::Percent, 0, 100, 30, nullptr, 0,
     "Level of the LFE bass enhancer's resonant bands"},
    {"surround_level", "Surround level", ORLA_PARAM_SURROUND_LEVEL, ControlKind::Percent, 0, 100, 60, nullptr, 0,
     "Extra level of the surround channels"},
    {"center_shelf", "Center shelf", ORLA_PARAM_CENTER_SHELF_LEVEL, ControlKind::Percent, 0, 100, 50, nullptr, 0,
     "Shelf boost of the center channel"},
    {"center_presence", "Center presence", ORLA_PARAM_CENTER_PRESENCE_LEVEL, ControlKind::Percent, 0, 100, 30,
     nullptr, 0, "Presence boost of the center channel"},
    {"presence", "Presence", ORLA_PARAM_STEREO_PRESENCE_LEVEL, ControlKind::Percent, 0, 100, 30, nullptr, 0,
     "Presence boost of the front pair"},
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
    {"urn:orla:surround-to-stereo", "surround-to-stereo", "ORLA 5.1 to stereo",
     "Virtual surround: renders 5.1 to a stereo pair for loudspeakers or headphones", 6, 2,
     ORLA_LV2_TABLE(kSurroundToStereoFixed), ORLA_LV2_TABLE(kSurroundToStereoControls)},
    {"urn:orla:stereo", "stereo", "ORLA stereo",
     "Stereo enhancement: spatial processing, bass enhancer, presence and shelf boosts and a peak limiter", 2, 2,
     ORLA_LV2_TABLE(kStereoFixed), ORLA_LV2_TABLE(kStereoControls)},
    {"urn:orla:bass-management", "bass-management", "ORLA 5.1 bass management",
     "Re-renders 5.1 to 5.1 with a bass-management crossover between the LFE channel and the others", 6, 6,
     ORLA_LV2_TABLE(kBassManagementFixed), ORLA_LV2_TABLE(kBassManagementControls)},
};
inline constexpr uint32_t kPluginCount = sizeof(kPlugins) / sizeof(kPlugins[0]);

#undef ORLA_LV2_TABLE
#undef ORLA_LV2_POINTS

inline const AudioPort* channelsFor(uint32_t count) {
  return count == 6 ? kSurroundChannels : kStereoChannels;
}

}  // namespace orla_lv2

#endif  // ORLA_LV2_PLUGIN_TABLE_H
