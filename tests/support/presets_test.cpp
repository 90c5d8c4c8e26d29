// The presets: real parameters, values in the table's ranges, no parameter twice, none that belongs to the
// material or the output's permission, every one taken by a library object, and found by name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "orla/orla.h"
#include "orla/parameters.h"
#include "orla/presets.h"

namespace {

TEST(Presets, ValuesNameRealParametersWithinTheirRanges) {
  ASSERT_GE(orla::presetCount(), 4u);
  std::set<std::string> names;
  for (uint32_t i = 0; i < orla::presetCount(); ++i) {
    const orla::Preset& preset = orla::presetTable()[i];
    SCOPED_TRACE(preset.name);
    EXPECT_TRUE(names.insert(preset.name).second);
    EXPECT_FALSE(std::string(preset.displayName).empty());
    EXPECT_FALSE(std::string(preset.reason).empty());
    ASSERT_GT(preset.valueCount, 0u);
    std::set<uint32_t> seen;
    for (uint32_t v = 0; v < preset.valueCount; ++v) {
      const orla::PresetValue& value = preset.values[v];
      const orla::ParameterInfo* p = orla::findParameter(value.parameter);
      ASSERT_NE(p, nullptr) << value.parameter;
      EXPECT_TRUE(seen.insert(value.parameter).second) << p->symbol << " twice";
      EXPECT_GE(value.value, p->minimum) << p->symbol;
      EXPECT_LE(value.value, p->maximum) << p->symbol;
      // The layout follows from the material, the permission from the output the user picks.
      EXPECT_NE(value.parameter, uint32_t(ORLA_PARAM_INPUT_MODE));
      EXPECT_NE(value.parameter, uint32_t(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT));
    }
  }
}

// Every value is taken by an object rendering 5.1 to stereo (six-channel output is not among the choices).
TEST(Presets, EveryValueIsTakenByTheLibrary) {
  for (uint32_t i = 0; i < orla::presetCount(); ++i) {
    const orla::Preset& preset = orla::presetTable()[i];
    IZelTechWrapper* object = ZelCreateTechInstance();
    ASSERT_TRUE(object->Configure(48000, 6, 2, true));
    for (uint32_t v = 0; v < preset.valueCount; ++v) {
      EXPECT_TRUE(object->SetParameter(preset.values[v].parameter, preset.values[v].value)) << preset.name;
      int32_t back = -1;
      EXPECT_TRUE(object->GetParameter(preset.values[v].parameter, &back));
      EXPECT_EQ(back, orla::readBackOf(*orla::findParameter(preset.values[v].parameter), preset.values[v].value));
    }
    ZelDestroyTechInstance(object);
  }
}

TEST(Presets, FoundByTheirExactName) {
  for (uint32_t i = 0; i < orla::presetCount(); ++i)
    EXPECT_EQ(orla::findPreset(orla::presetTable()[i].name), &orla::presetTable()[i]);
  for (const char* name : {"film-headphones", "music-speakers", "games", "late-night"})
    EXPECT_NE(orla::findPreset(name), nullptr) << name;
  EXPECT_EQ(orla::findPreset("Film-Headphones"), nullptr);
  EXPECT_EQ(orla::findPreset(""), nullptr);
  EXPECT_EQ(orla::findPreset("film"), nullptr);
}

}  // namespace
