// The 24 numbered parameters: host units in, engine representation out, and back.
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

constexpr uint32_t kParameterCount = 24;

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
    case OutputMode::kDefaultMultichannel: break;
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

// Stores the host value in its target; false for a refused six-channel mode (the speaker mode is stored
// then). Derived coefficients are left to the caller.
bool store(Technology& tech, ParameterId id, int32_t v) noexcept {
  ControlBlock& cb = *tech.engine->controlBlock;
  StereoPathSettings& sp = cb.stereoPath;
  switch (static_cast<OrlaParameterId>(id)) {
    case ORLA_PARAM_PROCESSING_ENABLE: cb.processingEnabled = flagOf(v); break;
    case ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT: tech.sixChannelAllowed = v != 0; break;
    case ORLA_PARAM_INPUT_GAIN: cb.inputGain = gainOfDecibels(v); break;
    case ORLA_PARAM_OUTPUT_GAIN: cb.outputGain = gainOfDecibels(v); break;
    case ORLA_PARAM_BYPASS_GAIN: cb.bypassGain = gainOfDecibels(v); break;
    case ORLA_PARAM_INPUT_MODE: cb.inputLayout = inputLayoutOfChoice(v); break;
    case ORLA_PARAM_OUTPUT_MODE: {
      OutputMode mode = outputModeOfChoice(v);
      const bool permitted = mode != OutputMode::kSixChannel || tech.sixChannelAllowed;
      if (!permitted) mode = OutputMode::kSpeakers;
      setOutputMode(cb, mode);
      return permitted;
    }
    case ORLA_PARAM_STEREO_BASS_ENABLE: sp.bass.enabled = flagOf(v); break;
    case ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE: sp.bass.speakerSize = v; break;
    case ORLA_PARAM_STEREO_BASS_LEVEL: sp.bass.level = levelOfPercent(v); break;
    case ORLA_PARAM_CENTER_SHELF_LEVEL: cb.centerShelf.level = levelOfPercent(v); break;
    case ORLA_PARAM_STEREO_PRESENCE_LEVEL:
      sp.leftPresence.level = levelOfPercent(v);
      sp.rightPresence.level = sp.leftPresence.level;
      break;
    case ORLA_PARAM_CENTER_PRESENCE_LEVEL: cb.centerPresence.level = levelOfPercent(v); break;
    case ORLA_PARAM_SURROUND_LEVEL: cb.surroundLevel = levelOfPercent(v); break;
    case ORLA_PARAM_SPATIAL_ENABLE: sp.spatial.enabled = flagOf(v); break;
    case ORLA_PARAM_SPATIAL_MODE: {
      // Entering the mono band mode pins both stereo shelves to 1.0 and puts the host's level aside;
      // leaving it restores the level. Selecting the mode again while a level is saved restores the level
      // too and keeps the mode, so the shelves are no longer pinned until the mode is entered anew.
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
      break;
    }
    case ORLA_PARAM_SPATIAL_SPACE_LEVEL: sp.spatial.spaceLevel = levelOfPercent(v); break;
    case ORLA_PARAM_SPATIAL_CENTER_LEVEL: sp.spatial.centerLevel = levelOfPercent(v); break;
    case ORLA_PARAM_LIMITER_DEPTH: sp.limiter.depth = levelOfPercent(v); break;
    case ORLA_PARAM_STEREO_SHELF_LEVEL: {
      const float level = levelOfPercent(v);
      if (tech.shelfLevelSaved) {
        tech.savedShelfLevel = level;
        setStereoShelfLevels(sp, 1.0f);
      } else {
        setStereoShelfLevels(sp, level);
      }
      break;
    }
    case ORLA_PARAM_CROSSOVER_CHOICE: cb.crossoverSelect = v; break;
    case ORLA_PARAM_LFE_BASS_ENABLE: cb.lfeBass.enabled = flagOf(v); break;
    case ORLA_PARAM_LFE_BASS_SPEAKER_SIZE: cb.lfeBass.speakerSize = v; break;
    case ORLA_PARAM_LFE_BASS_LEVEL: cb.lfeBass.level = levelOfPercent(v); break;
    default: break;
  }
  return true;
}

}  // namespace

bool setParameter(Technology& tech, ParameterId id, int32_t v) noexcept {
  if (id >= kParameterCount) return false;
  const bool taken = store(tech, id, v);
  // Coefficients follow the settings once bound; before the first binding, the binding derives them.
  EngineInstance& e = *tech.engine;
  deriveCoeffs(*e.controlBlock, *e.coeffBlock);
  return taken;
}

bool getParameter(const Technology& tech, ParameterId id, int32_t* value) noexcept {
  if (id >= kParameterCount || value == nullptr) return false;
  const ControlBlock& cb = *tech.engine->controlBlock;
  const StereoPathSettings& sp = cb.stereoPath;
  int32_t v = 0;
  switch (static_cast<OrlaParameterId>(id)) {
    case ORLA_PARAM_PROCESSING_ENABLE: v = flagOf(cb.processingEnabled); break;
    case ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT: v = tech.sixChannelAllowed ? 1 : 0; break;
    case ORLA_PARAM_INPUT_GAIN: v = decibelsOfGain(cb.inputGain); break;
    case ORLA_PARAM_OUTPUT_GAIN: v = decibelsOfGain(cb.outputGain); break;
    case ORLA_PARAM_BYPASS_GAIN: v = decibelsOfGain(cb.bypassGain); break;
    case ORLA_PARAM_INPUT_MODE: v = choiceOfInputLayout(cb.inputLayout); break;
    case ORLA_PARAM_OUTPUT_MODE: v = choiceOfOutputMode(cb.outputMode); break;
    case ORLA_PARAM_STEREO_BASS_ENABLE: v = flagOf(sp.bass.enabled); break;
    case ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE: v = sp.bass.speakerSize; break;
    case ORLA_PARAM_STEREO_BASS_LEVEL: v = percentOfLevel(sp.bass.level); break;
    case ORLA_PARAM_CENTER_SHELF_LEVEL: v = percentOfLevel(cb.centerShelf.level); break;
    case ORLA_PARAM_STEREO_PRESENCE_LEVEL: v = percentOfLevel(sp.leftPresence.level); break;
    case ORLA_PARAM_CENTER_PRESENCE_LEVEL: v = percentOfLevel(cb.centerPresence.level); break;
    case ORLA_PARAM_SURROUND_LEVEL: v = percentOfLevel(cb.surroundLevel); break;
    case ORLA_PARAM_SPATIAL_ENABLE: v = flagOf(sp.spatial.enabled); break;
    case ORLA_PARAM_SPATIAL_MODE: v = choiceOfSpatialMode(sp.spatial.mode); break;
    case ORLA_PARAM_SPATIAL_SPACE_LEVEL: v = percentOfLevel(sp.spatial.spaceLevel); break;
    case ORLA_PARAM_SPATIAL_CENTER_LEVEL: v = percentOfLevel(sp.spatial.centerLevel); break;
    case ORLA_PARAM_LIMITER_DEPTH: v = percentOfLevel(sp.limiter.depth); break;
    case ORLA_PARAM_STEREO_SHELF_LEVEL:
      v = percentOfLevel(tech.shelfLevelSaved ? tech.savedShelfLevel : sp.leftShelf.level);
      break;
    case ORLA_PARAM_CROSSOVER_CHOICE: v = cb.crossoverSelect; break;
    case ORLA_PARAM_LFE_BASS_ENABLE: v = flagOf(cb.lfeBass.enabled); break;
    case ORLA_PARAM_LFE_BASS_SPEAKER_SIZE: v = cb.lfeBass.speakerSize; break;
    case ORLA_PARAM_LFE_BASS_LEVEL: v = percentOfLevel(cb.lfeBass.level); break;
    default: return false;
  }
  *value = v;
  return true;
}

}  // namespace orla
