// Configuration: which channel counts are accepted, which rate class each sample rate binds, what a
// refused configuration leaves alone and what enableAllBlocks switches on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tech/tech_fixture.h"

namespace orla::test {
namespace {

TEST(Configure, AcceptsTwoFourOrSixInputsAndAtLeastTwoOutputs) {
  struct Case {
    uint32_t inputs, outputs;
    bool accepted;
  };
  const Case cases[] = {{2, 2, true},  {4, 2, true},  {6, 2, true},  {6, 6, true},  {6, 8, true},
                        {2, 64, true}, {3, 2, false}, {5, 2, false}, {8, 2, false}, {0, 2, false},
                        {2, 1, false}, {2, 0, false}, {6, 1, false}};
  for (const Case& c : cases) {
    Tech t;
    EXPECT_EQ(t->Configure(44100, c.inputs, c.outputs, false), c.accepted) << c.inputs << " in " << c.outputs << " out";
    EXPECT_EQ(isBound(t.coeffs()), c.accepted) << c.inputs << " in " << c.outputs << " out";
  }
}

TEST(Configure, SampleRateChoosesTheRateClass) {
  struct Case {
    uint32_t rate;
    RateClass rc;
  };
  const Case cases[] = {{0, RateClass::k32000},     {32000, RateClass::k32000}, {38049, RateClass::k32000},
                        {38050, RateClass::k44100}, {44100, RateClass::k44100}, {46049, RateClass::k44100},
                        {46050, RateClass::k48000}, {48000, RateClass::k48000}, {4294967295u, RateClass::k48000}};
  Tech t;
  for (const Case& c : cases) {
    ASSERT_TRUE(t->Configure(c.rate, 2, 2, false)) << c.rate;
    EXPECT_EQ(t.coeffs().tables, &classTables(c.rc)) << c.rate;
  }
}

std::vector<unsigned char> bytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

// A refused configuration changes nothing in the engine: binding, coefficients, filter memories and
// settings stay exactly as the accepted one left them.
TEST(Configure, RefusedConfigurationLeavesTheEngineUntouched) {
  Tech t;
  ASSERT_TRUE(t->Configure(48000, 6, 6, false));
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SURROUND_LEVEL, 25));
  std::vector<float> in(64 * 6, 0.25f), out(64 * 6);
  ASSERT_TRUE(t->Process(in.data(), 64, out.data()));  // leaves filter memories non-zero
  const auto controlBefore = bytesOf(&t.cb(), sizeof(ControlBlock));
  const auto coeffsBefore = bytesOf(&t.coeffs(), sizeof(CoeffBlock));
  const auto stateBefore = bytesOf(&t.sb(), sizeof(StateBlock));

  for (uint32_t inputs : {3u, 0u}) EXPECT_FALSE(t->Configure(32000, inputs, 2, true));
  EXPECT_FALSE(t->Configure(32000, 2, 1, true));
  EXPECT_EQ(bytesOf(&t.cb(), sizeof(ControlBlock)), controlBefore);
  EXPECT_EQ(bytesOf(&t.coeffs(), sizeof(CoeffBlock)), coeffsBefore);
  EXPECT_EQ(bytesOf(&t.sb(), sizeof(StateBlock)), stateBefore);
  EXPECT_EQ(t.coeffs().tables, &classTables(RateClass::k48000));

  ASSERT_TRUE(t->Configure(48000, 6, 6, false));
  EXPECT_EQ(t.get(ORLA_PARAM_SURROUND_LEVEL), 25);
}

// Every accepted configuration binds again and clears the filter memories; settings survive.
TEST(Configure, RebindingClearsMemoriesAndKeepsSettings) {
  Tech t;
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_CENTER_PRESENCE_LEVEL, 65));  // before the first binding
  ASSERT_TRUE(t->Configure(44100, 2, 2, false));
  std::vector<float> in(64 * 2, 0.5f), out(64 * 2);
  ASSERT_TRUE(t->Process(in.data(), 64, out.data()));
  ASSERT_NE(t.sb().stereoPath.bass.lowpassState[0], 0.0f);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_LIMITER_DEPTH, 20));
  ASSERT_TRUE(t->Configure(44100, 2, 2, false));
  EXPECT_EQ(t.sb().stereoPath.bass.lowpassState[0], 0.0f);
  EXPECT_EQ(t.get(ORLA_PARAM_CENTER_PRESENCE_LEVEL), 65);
  EXPECT_EQ(t.get(ORLA_PARAM_LIMITER_DEPTH), 20);
}

int32_t* tenBlockFlags(ControlBlock& cb, int k) {
  StereoPathSettings& sp = cb.stereoPath;
  int32_t* flags[10] = {&sp.bass.enabled,      &cb.lfeBass.enabled,     &sp.leftPresence.enabled,
                        &sp.rightPresence.enabled, &cb.centerPresence.enabled, &cb.centerShelf.enabled,
                        &sp.spatial.enabled,   &sp.leftShelf.enabled,   &sp.rightShelf.enabled,
                        &sp.limiter.enabled};
  return flags[k];
}

// enableAllBlocks switches on exactly the ten effect blocks: with them cleared again, the control block
// is byte for byte what the same configuration without the flag leaves.
TEST(Configure, EnableAllBlocksSetsTheTenBlockFlagsAndNothingElse) {
  Tech t;
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_PROCESSING_ENABLE, 0));
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SPATIAL_ENABLE, 0));
  ASSERT_TRUE(t->Configure(44100, 2, 2, false));
  for (int k = 0; k < 10; ++k) *tenBlockFlags(t.cb(), k) = 0;
  const auto without = bytesOf(&t.cb(), sizeof(ControlBlock));
  ASSERT_TRUE(t->Configure(44100, 2, 2, false));
  EXPECT_EQ(bytesOf(&t.cb(), sizeof(ControlBlock)), without) << "the flag off keeps every field";

  ASSERT_TRUE(t->Configure(44100, 2, 2, true));
  for (int k = 0; k < 10; ++k) EXPECT_EQ(*tenBlockFlags(t.cb(), k), 1) << "block " << k;
  EXPECT_EQ(t.get(ORLA_PARAM_PROCESSING_ENABLE), 0);
  for (int k = 0; k < 10; ++k) *tenBlockFlags(t.cb(), k) = 0;
  EXPECT_EQ(bytesOf(&t.cb(), sizeof(ControlBlock)), without);
}

}  // namespace
}  // namespace orla::test
