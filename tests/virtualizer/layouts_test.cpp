// The routing of each input layout and output mode: which planes a layout carries, the network's gains per
// layout, and which planes each output mode produces.
#include "virtualizer/layouts.h"

#include <gtest/gtest.h>

namespace orla {
namespace {

TEST(Layouts, EveryLayoutHasItsRow) {
  struct Row {
    InputLayout layout;
    int32_t carries[kInputPlaneCount];  // L, R, Ls, Rs, C, LFE, Cs
    float diffGain, centerGain, surroundDiffGain, surroundSumGain;
    bool hasCenter, synthSurrounds;
  };
  const Row rows[] = {
      {InputLayout::kStereo, {1, 1, 0, 0, 0, 1, 0}, 0.63f, 0.355f, 1.41f, 0.282f, false, true},
      {InputLayout::kQuad, {1, 1, 1, 1, 0, 1, 0}, 0.63f, 0.355f, 2.82f, 0.282f, false, false},
      {InputLayout::kFivePointOne, {1, 1, 1, 1, 1, 1, 0}, 0.63f, 0.71f, 2.82f, 0.282f, true, false},
      {InputLayout::kStereoNetwork, {1, 1, 0, 0, 0, 1, 0}, 0.63f, 0.355f, 1.41f, 0.282f, false, true},
  };
  for (const Row& want : rows) {
    SCOPED_TRACE(static_cast<int>(want.layout));
    const LayoutRow& row = layoutRow(want.layout);
    for (int k = 0; k < kInputPlaneCount; ++k) EXPECT_EQ(row.carries[k], want.carries[k]) << "plane " << k;
    EXPECT_EQ(row.diffGain, want.diffGain);
    EXPECT_EQ(row.centerGain, want.centerGain);
    EXPECT_EQ(row.surroundDiffGain, want.surroundDiffGain);
    EXPECT_EQ(row.surroundSumGain, want.surroundSumGain);
    EXPECT_EQ(row.hasCenter, want.hasCenter);
    EXPECT_EQ(row.synthSurrounds, want.synthSurrounds);
  }
}

TEST(Layouts, OutputModesProduceTheirPlanes) {
  struct Mode {
    OutputMode mode;
    bool stereo, multichannel, center;
    int32_t planes;  // bit k for plane k
  };
  const Mode modes[] = {
      {OutputMode::kSpeakers, true, false, false, 0b000011},
      {OutputMode::kHeadphones, true, false, false, 0b000011},
      {OutputMode::kFreshFivePlane, false, true, false, 0b101111},  // L, R, Ls, Rs, LFE
      {OutputMode::kSixChannel, false, true, true, 0b111111},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(static_cast<int>(m.mode));
    EXPECT_EQ(isStereo(m.mode), m.stereo);
    EXPECT_EQ(isMultichannel(m.mode), m.multichannel);
    EXPECT_EQ(producesCenter(m.mode), m.center);
    EXPECT_EQ(producedPlaneBits(m.mode), m.planes);
  }
}

}  // namespace
}  // namespace orla
