// The surround technology as plain records and free operations: one engine, its configuration, the map of
// the numbered parameters and the block loop over the host's interleaved buffers. The wrapper's
// concrete class holds one Technology and forwards its implementation hooks here.
#pragma once

#include <cstdint>

#include "engine/engine_instance.h"

namespace orla {

/// A parameter number below ORLA_PARAM_COUNT (the ORLA_PARAM_ ids of the public header); any other value
/// is refused.
using ParameterId = uint32_t;

struct Technology {
  EngineInstance* engine;
  bool sixChannelAllowed;  // parameter 1: without it the six-channel output mode is refused
  // The stereo shelf level set aside while spatial mode 1 pins both shelves to 1.0. Whether a level is
  // saved is its own flag, so that any level the host sets (-1.0 included) survives the pinning;
  // savedShelfLevel reads -1.0 while nothing is saved.
  float savedShelfLevel;
  bool shelfLevelSaved;
};

/// Takes every engine record at once, clears the planes and loads the defaults; nothing is bound.
/// Throws std::bad_alloc when memory runs out (nothing is left allocated then).
Technology createTechnology();
/// Releases the engine.
void destroyTechnology(Technology& tech) noexcept;

/// Accepts 2, 4 or 6 input channels and 2 or more output channels at any sample rate: binds the engine for
/// the rate (the tables of its class, or tables designed for it, see engine/sample_rate.h; every filter from
/// rest, every setting kept) and, with enableAllBlocks, switches the ten effect blocks on. A refused
/// configuration changes nothing.
bool configure(Technology& tech, uint32_t sampleRate, uint32_t inputChannels, uint32_t outputChannels,
               bool enableAllBlocks) noexcept;

/// Host value in, engine setting out; false for an unknown id and for a refused six-channel mode.
bool setParameter(Technology& tech, ParameterId id, int32_t value) noexcept;
/// Engine setting back in host units; false (and value untouched) for an unknown id or a null target.
bool getParameter(const Technology& tech, ParameterId id, int32_t* value) noexcept;

/// Processes frames interleaved frames with the channel counts the last accepted configuration recorded
/// (0 while there is none: the call is refused). Runs the engine once per block of at most 16 frames.
bool process(Technology& tech, uint32_t inputChannels, uint32_t outputChannels, const float* input,
             uint32_t frames, float* output) noexcept;

}  // namespace orla
