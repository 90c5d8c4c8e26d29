// The numbered parameters: host units in, engine representation out, and back.
//
// Conversions run in double precision; every stored level or gain is a single-precision float. Read-back
// truncates toward zero and saturates where the stored value has no 32-bit result (a zero gain, for
// instance).
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "orla/orla.h"
#include "tech/technology.h"

namespace orla {
namespace {

// Doubles at or beyond this magnitude round to an infinite float (the midpoint between FLT_MAX and 2^128).
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Rounds to single precision as IEEE arithmetic does, without converting an out-of-range double.
float toSingle(double x) noexcept {
  if (x >= kFloatOverflow) return INFINITY;
  if (x <= -kFloatOverflow) return -INFINITY;
  return static_cast<float>(x);
}

// Rounds toward zero into 32 bits; values beyond the range saturate, NaN reads as 0.
int32_t truncateSaturating(double x) noexcept {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

int32_t flagOf(int32_t v) noexcept { return v != 0 ? 1 : 0; }

float levelOfPercent(int32_t v) noexcept { return toSingle(static_cast<double>(v) * 0.01); }

int32_t percentOfLevel(float level) noexcept {
  return truncateSaturating(static_cast<double>(level) * 100.0 + 0.01);
}

// From 771 dB on the single-precision gain would be infinite and every sample it touches non-finite; the
// gain is held to the largest finite float instead.
float gainOfDecibels(int32_t v) noexcept {
  const float gain = toSingle(std::pow(10.0, static_cast<double>(v) * 0.05));
  return gain > FLT_MAX ? FLT_MAX : gain;
}
int32_t decibelsOfGain(float gain) noexcept {
  // A zero gain reads as the most negative value.
  return truncateSaturating(20.0 * std::log10(static_cast<double>(gain)));
}

// Parameter 5: host choice -> input layout, and back.
InputLayout inputLayoutOfChoice(int32_t v) noexcept {
  switch (v) {
    case 1: return InputLayout::kFivePointOne;
    case 2: return InputLayout::kStereoNetwork;
    case 3: return InputLayout::kQuad;
    default: return InputLayout::kStereo;
  }
}
int32_t choiceOfInputLayout(InputLayout layout) noexcept {
  switch (layout) {
    case InputLayout::kFivePointOne: return 1;
    case InputLayout::kStereoNetwork: return 2;
    case InputLayout::kQuad: return 3;
    case InputLayout::kStereo: break;
  }
  return 0;
}

// Parameter 6: host choice -> output mode, and back. The construction default reads back as 0.
OutputMode outputModeOfChoice(int32_t v) noexcept {
  switch (v) {
    case 1: return OutputMode::kHeadphones;
    case 2: return OutputMode::kSixChannel;
    default: return OutputMode::kSpeakers;
  }
}
int32_t choiceOfOutputMode(OutputMode mode) noexcept {
  switch (mode) {
    case OutputMode::kHeadphones: return 1;
    case OutputMode::kSixChannel: return 2;
    case OutputMode::kSpeakers:
    case OutputMode::kFreshFivePlane: break;
  }
  return 0;
}

// Parameter 15: host choice -> spatial mode, and back.
SpatialMode spatialModeOfChoice(int32_t v) noexcept {
  switch (v) {
    case 1: return SpatialMode::kCrossFeed;
    case 2: return SpatialMode::kMonoBand;
    default: return SpatialMode::kMidSide;
  }
}
int32_t choiceOfSpatialMode(SpatialMode mode) noexcept {
  switch (mode) {
    case SpatialMode::kMidSide: return 0;
    case SpatialMode::kMonoBand: return 2;
    case SpatialMode::kCrossFeed: break;
  }
  return 1;
}

void setStereoShelfLevels(StereoPathSettings& sp, float level) noexcept {
  sp.leftShelf.level = level;
  sp.rightShelf.level = level;
}

// One row per numbered parameter, in id order: how a host value is stored in its target and read back.
// store returns false for a refused six-channel mode (the speaker mode is stored then); derived
// coefficients are left to the caller.
struct Row {
  OrlaParameterId id;
  bool (*store)(Technology& tech, int32_t v) noexcept;
  int32_t (*load)(const Technology& tech) noexcept;
};

ControlBlock& control(Technology& tech) noexcept { return *tech.engine->controlBlock; }
const ControlBlock& control(const Technology& tech) noexcept { return *tech.engine->controlBlock; }
StereoPathSettings& path(Technology& tech) noexcept { return tech.engine->controlBlock->stereoPath; }
const StereoPathSettings& path(const Technology& tech) noexcept { return tech.engine->controlBlock->stereoPath; }

// A row whose store cannot refuse, from two statements: T is the Technology, v the host value.
#define ORLA_ROW(id, storeStatement, loadExpression)                                            \
  Row {                                                                                         \
    id, [](Technology & T, int32_t v) noexcept -> bool { storeStatement; return true; },        \
        [](const Technology& T) noexcept -> int32_t { return loadExpression; }                   \
  }

bool storeOutputMode(Technology& tech, int32_t v) noexcept {
  OutputMode mode = outputModeOfChoice(v);
  const bool permitted = mode != OutputMode::kSixChannel || tech.sixChannelAllowed;
  if (!permitted) mode = OutputMode::kSpeakers;
  setOutputMode(control(tech), mode);
  return permitted;
}

// Entering the mono band mode pins both stereo shelves to 1.0 and puts the host's level aside; leaving it
// restores the level. Selecting the mode again while a level is saved restores the level too and keeps the
// mode, so the shelves are no longer pinned until the mode is entered anew.
void storeSpatialMode(Technology& tech, int32_t v) noexcept {
  StereoPathSettings& sp = path(tech);
  const SpatialMode mode = spatialModeOfChoice(v);
  if (!tech.shelfLevelSaved && mode == SpatialMode::kMonoBand) {
    tech.savedShelfLevel = sp.leftShelf.level;
    tech.shelfLevelSaved = true;
    setStereoShelfLevels(sp, 1.0f);
  } else if (tech.shelfLevelSaved) {
    setStereoShelfLevels(sp, tech.savedShelfLevel);
    tech.savedShelfLevel = -1.0f;
    tech.shelfLevelSaved = false;
  }
  sp.spatial.mode = mode;
}

void storeStereoShelfLevel(Technology& tech, int32_t v) noexcept {
  const float level = levelOfPercent(v);
  if (tech.shelfLevelSaved) {
    tech.savedShelfLevel = level;
    setStereoShelfLevels(path(tech), 1.0f);
  } else {
    setStereoShelfLevels(path(tech), level);
  }
}

constexpr Row kRows[] = {
    ORLA_ROW(ORLA_PARAM_PROCESSING_ENABLE, control(T).processingEnabled = flagOf(v),
             flagOf(control(T).processingEnabled)),
    ORLA_ROW(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, T.sixChannelAllowed = v != 0, T.sixChannelAllowed ? 1 : 0),
    ORLA_ROW(ORLA_PARAM_INPUT_GAIN, control(T).inputGain = gainOfDecibels(v), decibelsOfGain(control(T).inputGain)),
    ORLA_ROW(ORLA_PARAM_OUTPUT_GAIN, control(T).outputGain = gainOfDecibels(v),
             decibelsOfGain(control(T).outputGain)),
    ORLA_ROW(ORLA_PARAM_BYPASS_GAIN, control(T).bypassGain = gainOfDecibels(v),
             decibelsOfGain(control(T).bypassGain)),
    ORLA_ROW(ORLA_PARAM_INPUT_MODE, control(T).inputLayout = inputLayoutOfChoice(v),
             choiceOfInputLayout(control(T).inputLayout)),
    Row{ORLA_PARAM_OUTPUT_MODE, storeOutputMode,
        [](const Technology& T) noexcept -> int32_t { return choiceOfOutputMode(control(T).outputMode); }},
    ORLA_ROW(ORLA_PARAM_STEREO_BASS_ENABLE, path(T).bass.enabled = flagOf(v), flagOf(path(T).bass.enabled)),
    ORLA_ROW(ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, path(T).bass.speakerSize = v, path(T).bass.speakerSize),
    ORLA_ROW(ORLA_PARAM_STEREO_BASS_LEVEL, path(T).bass.level = levelOfPercent(v), percentOfLevel(path(T).bass.level)),
    ORLA_ROW(ORLA_PARAM_CENTER_SHELF_LEVEL, control(T).centerShelf.level = levelOfPercent(v),
             percentOfLevel(control(T).centerShelf.level)),
    // Both channels of the pair take the level.
    ORLA_ROW(ORLA_PARAM_STEREO_PRESENCE_LEVEL,
             path(T).leftPresence.level = path(T).rightPresence.level = levelOfPercent(v),
             percentOfLevel(path(T).leftPresence.level)),
    ORLA_ROW(ORLA_PARAM_CENTER_PRESENCE_LEVEL, control(T).centerPresence.level = levelOfPercent(v),
             percentOfLevel(control(T).centerPresence.level)),
    ORLA_ROW(ORLA_PARAM_SURROUND_LEVEL, control(T).surroundLevel = levelOfPercent(v),
             percentOfLevel(control(T).surroundLevel)),
    ORLA_ROW(ORLA_PARAM_SPATIAL_ENABLE, path(T).spatial.enabled = flagOf(v), flagOf(path(T).spatial.enabled)),
    ORLA_ROW(ORLA_PARAM_SPATIAL_MODE, storeSpatialMode(T, v), choiceOfSpatialMode(path(T).spatial.mode)),
    ORLA_ROW(ORLA_PARAM_SPATIAL_SPACE_LEVEL, path(T).spatial.spaceLevel = levelOfPercent(v),
             percentOfLevel(path(T).spatial.spaceLevel)),
    ORLA_ROW(ORLA_PARAM_SPATIAL_CENTER_LEVEL, path(T).spatial.centerLevel = levelOfPercent(v),
             percentOfLevel(path(T).spatial.centerLevel)),
    ORLA_ROW(ORLA_PARAM_LIMITER_DEPTH, path(T).limiter.depth = levelOfPercent(v),
             percentOfLevel(path(T).limiter.depth)),
    // While the mono band mode pins the shelves, the level is put aside and read back from there.
    ORLA_ROW(ORLA_PARAM_STEREO_SHELF_LEVEL, storeStereoShelfLevel(T, v),
             percentOfLevel(T.shelfLevelSaved ? T.savedShelfLevel : path(T).leftShelf.level)),
    ORLA_ROW(ORLA_PARAM_CROSSOVER_CHOICE, control(T).crossover.choice = v, control(T).crossover.choice),
    ORLA_ROW(ORLA_PARAM_LFE_BASS_ENABLE, control(T).lfeBass.enabled = flagOf(v), flagOf(control(T).lfeBass.enabled)),
    ORLA_ROW(ORLA_PARAM_LFE_BASS_SPEAKER_SIZE, control(T).lfeBass.speakerSize = v, control(T).lfeBass.speakerSize),
    ORLA_ROW(ORLA_PARAM_LFE_BASS_LEVEL, control(T).lfeBass.level = levelOfPercent(v),
             percentOfLevel(control(T).lfeBass.level)),
};

#undef ORLA_ROW

constexpr uint32_t kParameterCount = static_cast<uint32_t>(sizeof(kRows) / sizeof(kRows[0]));

constexpr bool rowsInIdOrder() noexcept {
  for (uint32_t i = 0; i < kParameterCount; ++i)
    if (static_cast<uint32_t>(kRows[i].id) != i) return false;
  return true;
}
static_assert(kParameterCount == ORLA_PARAM_COUNT, "one row per ORLA_PARAM_ id");
static_assert(rowsInIdOrder(), "rows in id order");

}  // namespace

bool setParameter(Technology& tech, ParameterId id, int32_t v) noexcept {
  if (id >= kParameterCount) return false;
  const bool taken = kRows[id].store(tech, v);
  // Coefficients follow the settings once bound; before the first binding, the binding derives them.
  EngineInstance& e = *tech.engine;
  deriveCoeffs(*e.controlBlock, *e.coeffBlock);
  return taken;
}

bool getParameter(const Technology& tech, ParameterId id, int32_t* value) noexcept {
  if (id >= kParameterCount || value == nullptr) return false;
  *value = kRows[id].load(tech);
  return true;
}

}  // namespace orla
