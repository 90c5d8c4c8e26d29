// Named starting points: a few settings that suit a common use, each a list of parameter values in host
// units with a one-line reason. A preset names only the parameters it decides; everything else keeps the
// library's defaults, and a user's explicit settings go on top. No preset sets the input layout or the
// six-channel permission: those follow from the material and the output.
#ifndef ORLA_PRESETS_H
#define ORLA_PRESETS_H

#include <stdint.h>

#include <string_view>

namespace orla {

struct PresetValue {
  uint32_t parameter;  // OrlaParameterId
  int32_t value;       // host value, within the parameter table's range
};

struct Preset {
  const char* name;         // "film-headphones": the command's --preset word and the LV2 preset's label base
  const char* displayName;  // "Film on headphones"
  const char* reason;       // one line: what it is for and what it changes
  const PresetValue* values;
  uint32_t valueCount;
};

/// Every preset, in the order a user is shown them.
const Preset* presetTable() noexcept;
uint32_t presetCount() noexcept;

/// The preset with this name (exact match), or nullptr.
const Preset* findPreset(std::string_view name) noexcept;

}  // namespace orla

#endif  // ORLA_PRESETS_H
