// Configuration: which channel counts are accepted, which rate class each sample rate binds, what a
// refused configuration leaves alone and what enableAllBlocks switches on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rate_design.h"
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

// Which tables each sample rate binds, and at which rate the engine runs: the class tables from 25 600 to
// 57 600 Hz (the thresholds pick the class), tables designed from the class the thresholds pick for every
// other rate, below 25 600 Hz for a multiple of the rate (the class's own tables where that multiple is
// its nominal rate). One object configured in turn: every Configure binds afresh, and a table rate after
// a designed one goes back to the tables.
TEST(Configure, SampleRateChoosesTheTablesAndTheEngineRate) {
  struct Case {
    uint32_t rate;
    RateClass rc;
    bool designed;
    int32_t factor;
  };
  const Case cases[] = {
      {32000, RateClass::k32000, false, 1},  {38049, RateClass::k32000, false, 1},
      {38050, RateClass::k44100, false, 1},  {44100, RateClass::k44100, false, 1},
      {46049, RateClass::k44100, false, 1},  {46050, RateClass::k48000, false, 1},
      {48000, RateClass::k48000, false, 1},  {96000, RateClass::k48000, true, 1},
      {25600, RateClass::k32000, false, 1},  {57600, RateClass::k48000, false, 1},
      {57601, RateClass::k48000, true, 1},   {25599, RateClass::k32000, true, 2},
      {22050, RateClass::k32000, true, 2},   {16000, RateClass::k32000, false, 2},
      {11025, RateClass::k32000, true, 3},   {8000, RateClass::k32000, false, 4},
      {3200, RateClass::k32000, true, 8},    {1, RateClass::k32000, true, 8},
      {0, RateClass::k32000, true, 8},       {44100, RateClass::k44100, false, 1},
      {4294967295u, RateClass::k48000, true, 1}, {48000, RateClass::k48000, false, 1},
  };
  Tech t;
  const RateBlock& rb = *t.tech().engine->rateBlock;
  for (const Case& c : cases) {
    ASSERT_TRUE(t->Configure(c.rate, 2, 2, false)) << c.rate;
    EXPECT_EQ(rb.sampleRate, c.rate);
    EXPECT_EQ(rb.factor, c.factor) << c.rate;
    EXPECT_EQ(rb.engineRate, c.rate * static_cast<uint32_t>(c.factor)) << c.rate;
    EXPECT_EQ(rb.resampler.factor, c.factor) << c.rate;
    EXPECT_EQ(rb.designed, c.designed) << c.rate;
    if (!c.designed) {
      EXPECT_EQ(t.coeffs().tables, &classTables(c.rc)) << c.rate;
      continue;
    }
    EXPECT_EQ(t.coeffs().tables, &rb.tables) << c.rate;
    // Designed for the engine's rate, from the class of the configured rate (22 050 Hz runs at 44 100 Hz
    // on tables made from the 32 kHz class, not on the 44.1 kHz class's).
    RateTables expected;
    std::memset(&expected, 0, sizeof expected);
    const double passband = c.factor > 1 ? 0.4 * c.rate : double(rb.engineRate);  // behind the resamplers
    designRateTables(static_cast<double>(rb.engineRate), c.rc, passband, expected);
    RateTables bound;
    std::memset(&bound, 0, sizeof bound);
    bound = rb.tables;
    EXPECT_EQ(std::memcmp(&bound, &expected, sizeof bound), 0) << c.rate;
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
