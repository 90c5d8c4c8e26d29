// The numbered parameters described once for every front end (the command, the LV2 plugins and whatever comes
// next): names, kind, the range a user is offered, the choice labels, the exact value a fresh object holds,
// and the renderings each parameter acts in. The table is constant data usable at compile time; the
// conversions between a user's text or real value and the integer host value are in the support library
// (orla::support).
//
// Host values are the integers SetParameter takes. The library itself takes any integer; the ranges here
// are what the front ends accept, the same everywhere.
#ifndef ORLA_PARAMETERS_H
#define ORLA_PARAMETERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "orla/orla.h"

namespace orla {

enum class ParameterKind : uint8_t {
  Flag,     // 0 off, 1 on
  Percent,  // a level in whole percent; the library stores value x 0.01
  Decibel,  // a gain in whole decibels; the library stores 10^(value / 20)
  Choice,   // a small choice number that the library maps to an internal code
  Integer,  // an index the library stores unchanged (speaker size, crossover corner)
};

/// The renderings a parameter can act in, as bits of ParameterInfo::actsIn. The input layout and the output
/// mode choose one of them: stereo input on the stereo layout to speakers or headphones runs the stereo
/// path; every other input to two channels runs the surround network; six-channel output runs the surround
/// network with bass management.
enum Rendering : uint32_t {
  kStereoPath = 1u << 0,
  kSurroundToStereo = 1u << 1,
  kSurroundToSix = 1u << 2,
  kSurroundNetwork = kSurroundToStereo | kSurroundToSix,
  kEveryRendering = kStereoPath | kSurroundToStereo | kSurroundToSix,
};

/// One choice of a Choice or Integer parameter.
struct ChoiceLabel {
  int32_t value;      // the host value
  const char* token;  // the word a user types ("headphones", "150")
  const char* label;  // what a user reads ("Headphones", "150 Hz")
};

struct ParameterInfo {
  uint32_t id;              // OrlaParameterId
  const char* name;         // the library's name, "InputGain"
  const char* symbol;       // snake_case, the LV2 port symbol and the base of the command's option name
  const char* displayName;  // "Input gain"
  ParameterKind kind;
  const char* unit;            // "dB", "%" or "" (flags, choices, indices)
  int32_t minimum, maximum;    // the host values a user is offered, inclusive
  const ChoiceLabel* choices;  // Choice and Integer parameters: one per host value, in value order
  uint32_t choiceCount;
  // The value a fresh object holds, in the unit: a fresh object stores input gain 0.5, that is
  // -6.0206 dB, which no whole decibel reproduces. Choices and indices give the host value.
  double builtInDefault;
  // What GetParameter returns on a fresh object (the read-back rounds toward zero: -6 and -2 for the
  // input and bypass gains). Setting it does not restore builtInDefault where that is not a whole number.
  int32_t readBackDefault;
  uint32_t actsIn;          // Rendering bits
  const char* description;  // one sentence, for help texts and plugin port comments
};

inline constexpr ChoiceLabel kInputModeChoices[] = {
    {0, "stereo", "Stereo"},
    {1, "5.1", "5.1"},
    {2, "stereo-network", "Stereo through the surround network"},
    {3, "quad", "Quad"},
};
inline constexpr ChoiceLabel kOutputModeChoices[] = {
    {0, "speakers", "Speakers"},
    {1, "headphones", "Headphones"},
    {2, "6ch", "Six channels"},
};
inline constexpr ChoiceLabel kSpatialModeChoices[] = {
    {0, "mid-side", "Mid/side"},
    {1, "crossfeed", "Cross-feed"},
    {2, "mono-band", "Mono band"},
};
// Speaker sizes by the corner frequency of the bass enhancer's low-pass.
inline constexpr ChoiceLabel kSpeakerSizeChoices[] = {
    {0, "40", "40 Hz"},   {1, "60", "60 Hz"},   {2, "100", "100 Hz"}, {3, "150", "150 Hz"},
    {4, "200", "200 Hz"}, {5, "250", "250 Hz"}, {6, "300", "300 Hz"}, {7, "400", "400 Hz"},
};
inline constexpr ChoiceLabel kCrossoverChoices[] = {
    {0, "80", "80 Hz"},
    {1, "120", "120 Hz"},
    {2, "160", "160 Hz"},
    {3, "200", "200 Hz"},
};

// Ranges offered to users.
// Gains: -60..+12 dB for the input, output and bypass gains. They are trims around unity. +12 dB is as
// much boost as makes sense in front of a network that already lifts dense 5.1 by about 5 dB at the
// default input gain (more only drives the output into clipping; quiet sources are better normalised
// first). At -60 dB a full-scale source is down near the noise floor of a quiet room: a trim has become a
// fade, and lower values would only crowd a host's slider, one step per decibel.
inline constexpr int32_t kGainMinimumDb = -60;
inline constexpr int32_t kGainMaximumDb = 12;
// Levels: 0..100 %. 0 switches a boost's contribution off; 100 % is the strongest setting each block is
// voiced for (a presence boost at 4 x level, twice the surround feeds, the limiter's deepest floor).
inline constexpr int32_t kLevelMinimum = 0;
inline constexpr int32_t kLevelMaximum = 100;

#define ORLA_CHOICES(table) table, static_cast<uint32_t>(sizeof(table) / sizeof(table[0]))

/// Every parameter in id order (kParameters[id].id == id): one row per ORLA_PARAM_ id, checked below.
inline constexpr ParameterInfo kParameters[] = {
    {ORLA_PARAM_PROCESSING_ENABLE, "ProcessingEnable", "processing", "Processing", ParameterKind::Flag, "", 0, 1,
     nullptr, 0, 1.0, 1, kEveryRendering, "Off renders the plain stereo down-mix at the bypass gain"},
    {ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, "AllowSixChannelOutput", "allow_6ch", "Allow six channels",
     ParameterKind::Flag, "", 0, 1, nullptr, 0, 0.0, 0, kSurroundToSix,
     "Permits the six-channel output mode, which is refused without it"},
    // A fresh object stores the input gain 0.5: 20 log10(0.5) dB.
    {ORLA_PARAM_INPUT_GAIN, "InputGain", "input_gain", "Input gain", ParameterKind::Decibel, "dB", kGainMinimumDb,
     kGainMaximumDb, nullptr, 0, -6.020599913279624, -6, kEveryRendering,
     "Gain on every input channel before processing"},
    {ORLA_PARAM_OUTPUT_GAIN, "OutputGain", "output_gain", "Output gain", ParameterKind::Decibel, "dB",
     kGainMinimumDb, kGainMaximumDb, nullptr, 0, 0.0, 0, kEveryRendering,
     "Gain on every output channel after processing"},
    // A fresh object stores the bypass gain as the float nearest 0.71: 20 log10(0.70999998) dB.
    {ORLA_PARAM_BYPASS_GAIN, "BypassGain", "bypass_gain", "Bypass gain", ParameterKind::Decibel, "dB",
     kGainMinimumDb, kGainMaximumDb, nullptr, 0, -2.9748332881240924, -2, kEveryRendering,
     "Gain of the stereo down-mix while processing is off"},
    {ORLA_PARAM_INPUT_MODE, "InputMode", "input", "Input layout", ParameterKind::Choice, "", 0, 3,
     ORLA_CHOICES(kInputModeChoices), 1.0, 1, kEveryRendering,
     "Input layout: stereo through the stereo path, 5.1, stereo through the surround network, or quad"},
    // A fresh object starts on a five-plane mask that reads back as speakers but that no host value
    // selects; every front end sets the output mode.
    {ORLA_PARAM_OUTPUT_MODE, "OutputMode", "output", "Output", ParameterKind::Choice, "", 0, 2,
     ORLA_CHOICES(kOutputModeChoices), 0.0, 0, kEveryRendering,
     "Rendering: stereo for loudspeakers, stereo for headphones, or six channels with bass management"},
    {ORLA_PARAM_STEREO_BASS_ENABLE, "StereoBassEnable", "bass", "Bass enhancer", ParameterKind::Flag, "", 0, 1,
     nullptr, 0, 1.0, 1, kEveryRendering, "Bass enhancer on the front pair"},
    {ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, "StereoBassSpeakerSize", "bass_size", "Bass speaker size",
     ParameterKind::Integer, "", 0, 7, ORLA_CHOICES(kSpeakerSizeChoices), 3.0, 3, kEveryRendering,
     "Corner of the front bass enhancer, after the speakers' size"},
    {ORLA_PARAM_STEREO_BASS_LEVEL, "StereoBassLevel", "bass_level", "Bass level", ParameterKind::Percent, "%",
     kLevelMinimum, kLevelMaximum, nullptr, 0, 30.0, 30, kEveryRendering,
     "Level of the front bass enhancer's resonant bands"},
    {ORLA_PARAM_CENTER_SHELF_LEVEL, "CenterShelfLevel", "center_shelf", "Center shelf", ParameterKind::Percent,
     "%", kLevelMinimum, kLevelMaximum, nullptr, 0, 50.0, 50, kSurroundNetwork, "Shelf boost of the center feed"},
    {ORLA_PARAM_STEREO_PRESENCE_LEVEL, "StereoPresenceLevel", "presence", "Presence", ParameterKind::Percent, "%",
     kLevelMinimum, kLevelMaximum, nullptr, 0, 30.0, 30, kEveryRendering, "Presence boost of the front pair"},
    {ORLA_PARAM_CENTER_PRESENCE_LEVEL, "CenterPresenceLevel", "center_presence", "Center presence",
     ParameterKind::Percent, "%", kLevelMinimum, kLevelMaximum, nullptr, 0, 30.0, 30, kSurroundToSix,
     "Presence boost of the center channel"},
    {ORLA_PARAM_SURROUND_LEVEL, "SurroundLevel", "surround_level", "Surround level", ParameterKind::Percent, "%",
     kLevelMinimum, kLevelMaximum, nullptr, 0, 60.0, 60, kSurroundNetwork, "Extra level of the surround feeds"},
    {ORLA_PARAM_SPATIAL_ENABLE, "SpatialEnable", "spatial", "Spatial processor", ParameterKind::Flag, "", 0, 1,
     nullptr, 0, 1.0, 1, kStereoPath, "Stereo-image processing"},
    {ORLA_PARAM_SPATIAL_MODE, "SpatialMode", "spatial_mode", "Spatial mode", ParameterKind::Choice, "", 0, 2,
     ORLA_CHOICES(kSpatialModeChoices), 0.0, 0, kStereoPath, "How the stereo image is rebuilt"},
    {ORLA_PARAM_SPATIAL_SPACE_LEVEL, "SpatialSpaceLevel", "spatial_space", "Space", ParameterKind::Percent, "%",
     kLevelMinimum, kLevelMaximum, nullptr, 0, 80.0, 80, kStereoPath, "Width of the rebuilt stereo image"},
    {ORLA_PARAM_SPATIAL_CENTER_LEVEL, "SpatialCenterLevel", "spatial_center", "Center level",
     ParameterKind::Percent, "%", kLevelMinimum, kLevelMaximum, nullptr, 0, 50.0, 50, kStereoPath,
     "Level of the center image"},
    {ORLA_PARAM_LIMITER_DEPTH, "LimiterDepth", "limiter_depth", "Limiter depth", ParameterKind::Percent, "%",
     kLevelMinimum, kLevelMaximum, nullptr, 0, 75.0, 75, kStereoPath,
     "How far the output limiter may pull the gain down"},
    {ORLA_PARAM_STEREO_SHELF_LEVEL, "StereoShelfLevel", "shelf", "Shelf level", ParameterKind::Percent, "%",
     kLevelMinimum, kLevelMaximum, nullptr, 0, 40.0, 40, kStereoPath,
     "Shelf boost of both channels (held at unity in mono-band mode)"},
    {ORLA_PARAM_CROSSOVER_CHOICE, "CrossoverChoice", "crossover", "Crossover", ParameterKind::Integer, "", 0, 3,
     ORLA_CHOICES(kCrossoverChoices), 0.0, 0, kSurroundToSix,
     "Corner of the crossover between the LFE channel and the others"},
    {ORLA_PARAM_LFE_BASS_ENABLE, "LfeBassEnable", "lfe_bass", "LFE bass enhancer", ParameterKind::Flag, "", 0, 1,
     nullptr, 0, 1.0, 1, kSurroundToSix, "Bass enhancer on the LFE channel instead of the crossover low-pass"},
    {ORLA_PARAM_LFE_BASS_SPEAKER_SIZE, "LfeBassSpeakerSize", "lfe_bass_size", "LFE speaker size",
     ParameterKind::Integer, "", 0, 7, ORLA_CHOICES(kSpeakerSizeChoices), 0.0, 0, kSurroundToSix,
     "Corner of the LFE bass enhancer"},
    {ORLA_PARAM_LFE_BASS_LEVEL, "LfeBassLevel", "lfe_bass_level", "LFE bass level", ParameterKind::Percent, "%",
     kLevelMinimum, kLevelMaximum, nullptr, 0, 30.0, 30, kSurroundToSix,
     "Level of the LFE bass enhancer's resonant bands"},
};

#undef ORLA_CHOICES

/// The number of parameters. Every count, array and loop over the parameters in the front ends comes from
/// here (or from iterating kParameters).
inline constexpr size_t kParameterCount = sizeof(kParameters) / sizeof(kParameters[0]);

namespace detail {
constexpr bool parametersInIdOrder() noexcept {
  for (size_t i = 0; i < kParameterCount; ++i)
    if (kParameters[i].id != i) return false;
  return true;
}
}  // namespace detail
static_assert(kParameterCount == ORLA_PARAM_COUNT, "one row of kParameters per ORLA_PARAM_ id");
static_assert(detail::parametersInIdOrder(), "kParameters rows in id order");

/// The parameter with this id, or nullptr.
constexpr const ParameterInfo* findParameter(uint32_t id) noexcept {
  return id < kParameterCount ? &kParameters[id] : nullptr;
}

/// The parameter with this symbol ("input_gain"), or nullptr.
const ParameterInfo* findParameterBySymbol(std::string_view symbol) noexcept;

/// The choice of a Choice or Integer parameter with this host value, or nullptr.
const ChoiceLabel* findChoice(const ParameterInfo& p, int32_t value) noexcept;

/// Reads a user's text as a host value within the parameter's range; false (value untouched) otherwise.
///   Flag: on|off|yes|no|true|false|1|0. Percent, Decibel: a whole number ("-6", "+3"); fractions are
///   refused rather than rounded. Choice: a token ("headphones"). Integer: a token with an optional "Hz"
///   ("150", "150hz", "150 Hz") or the index itself ("3"). Words are matched without regard to case.
bool parseHostValue(const ParameterInfo& p, std::string_view text, int32_t& value);

/// The canonical text of a host value, which parseHostValue reads back: "on", "headphones", "150", "-6".
std::string formatHostValue(const ParameterInfo& p, int32_t value);

/// The host value nearest real within [minimum, maximum], halves away from zero (what a host's float
/// control becomes); NaN gives fallback. Real-time safe.
int32_t nearestHostValue(double real, int32_t minimum, int32_t maximum, int32_t fallback) noexcept;
/// The same within the parameter's range; NaN gives its read-back default.
int32_t nearestHostValue(const ParameterInfo& p, double real) noexcept;

/// What GetParameter returns once the library holds real (in the parameter's unit): the library's own
/// conversion and its read-back rounding toward zero. readBackOf(p, -20) is -19 for a gain (the stored
/// 0.1 lies a hair below 0.1); readBackOf(p, p.builtInDefault) is p.readBackDefault. Choice and Integer
/// values must be host values in range.
int32_t readBackOf(const ParameterInfo& p, double real) noexcept;

/// True when setting the host value nearest builtInDefault restores exactly what a fresh object holds
/// (false for the input and bypass gains, and for the output mode, whose fresh mask no host value selects).
bool defaultIsHostValue(const ParameterInfo& p) noexcept;

/// "everywhere", "stereo path", "surround network", "six-channel output", or the renderings joined by
/// " and ".
std::string renderingText(uint32_t actsIn);

/// The kind as one lower-case word: "flag", "percent", "decibel", "choice" or "integer".
const char* kindName(ParameterKind kind) noexcept;

}  // namespace orla

#endif  // ORLA_PARAMETERS_H
