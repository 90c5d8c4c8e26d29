// The support library's rule of how the library serves a sample rate, checked against the library itself
// through its public interface: which rates render exactly as their class's nominal rate does (the class
// tables, no resampling), and by how many frames the resamplers delay the output below 25.6 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "orla/orla.h"
#include "orla/sample_rates.h"

namespace {

// The class thresholds, the edges of the tables' range, the oversampling steps and common rates.
const uint32_t kRates[] = {0,     1,     3199,  3200,  6400,  8000,  11025, 12800, 16000,  22050,  24000, 25599,
                           25600, 32000, 38049, 38050, 44100, 46049, 46050, 48000, 57600,  57601,  64000, 96000};

struct Object {
  IZelTechWrapper* p = ZelCreateTechInstance();
  ~Object() { ZelDestroyTechInstance(p); }
  IZelTechWrapper* operator->() const { return p; }
};

// A 5.1 rendering to headphones, every block on, of a fixed noise.
std::vector<float> render(uint32_t rate) {
  constexpr uint32_t kFrames = 2048;
  Object o;
  EXPECT_TRUE(o->Configure(rate, 6, 2, true));
  EXPECT_TRUE(o->SetParameter(ORLA_PARAM_OUTPUT_MODE, 1));
  std::vector<float> in(kFrames * 6), out(kFrames * 2);
  uint32_t x = 12345;
  for (float& s : in) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<int32_t>(x >> 8) - (1 << 23)) / float(1 << 24);
  }
  EXPECT_TRUE(o->Process(in.data(), kFrames, out.data()));
  return out;
}

TEST(SampleRates, ClassTablesAreExactlyTheNominalRatesRendering) {
  // At factor 1 a rate renders bit for bit as its class's nominal rate exactly when it runs on the class's
  // own tables. (Below 25.6 kHz the resamplers make every rendering differ; the latency check covers
  // those rates.)
  for (uint32_t rate : kRates) {
    const orla::RateHandling h = orla::rateHandling(rate);
    if (h.factor != 1) continue;
    SCOPED_TRACE(rate);
    EXPECT_EQ(render(rate) == render(h.classRate), h.classTables);
  }
}

// How a rate is served, as front ends describe it.
enum class Kind { kClassTables, kDesigned, kOversampled };

struct RateCase {
  uint32_t rate;
  Kind kind;
};

// Every kind of rate: the class tables' range and its edges, designed rates above it, and below 25.6 kHz
// each oversampling factor at both ends of its range (25 600 / k and just above), the rates that run on a
// class's own tables inside (8000, 16000) and the designed ones.
const RateCase kRateCases[] = {
    {25600, Kind::kClassTables}, {32000, Kind::kClassTables}, {44100, Kind::kClassTables},
    {48000, Kind::kClassTables}, {57600, Kind::kClassTables}, {38049, Kind::kClassTables},
    {57601, Kind::kDesigned},    {64000, Kind::kDesigned},    {88200, Kind::kDesigned},
    {96000, Kind::kDesigned},    {192000, Kind::kDesigned},   {25599, Kind::kOversampled},
    {22050, Kind::kOversampled}, {16000, Kind::kOversampled}, {12800, Kind::kOversampled},
    {12801, Kind::kOversampled}, {11025, Kind::kOversampled}, {8534, Kind::kOversampled},
    {8000, Kind::kOversampled},  {6400, Kind::kOversampled},  {5120, Kind::kOversampled},
    {4267, Kind::kOversampled},  {3657, Kind::kOversampled},  {3200, Kind::kOversampled},
    {3199, Kind::kOversampled},  {1000, Kind::kOversampled},  {1, Kind::kOversampled},
};

Kind kindOf(const orla::RateHandling& h) {
  if (h.factor > 1) return Kind::kOversampled;
  return h.classTables ? Kind::kClassTables : Kind::kDesigned;
}

// Where an impulse in frame `at` comes out of the bypass of a 2-, 4- or 6-channel object: with processing
// off the library only down-mixes, at the bypass gain, so the output is the impulse moved by the
// resamplers' delay (their response symmetric about it). Returns the peak frame; `out` holds the left
// channel.
uint32_t bypassPeak(uint32_t rate, uint32_t inputs, uint32_t frames, uint32_t at, std::vector<float>& out) {
  Object o;
  EXPECT_TRUE(o->Configure(rate, inputs, 2, false));
  EXPECT_TRUE(o->SetParameter(ORLA_PARAM_PROCESSING_ENABLE, 0));
  std::vector<float> in(static_cast<size_t>(frames) * inputs, 0.0f), both(frames * 2);
  in[static_cast<size_t>(at) * inputs] = 1.0f;
  EXPECT_TRUE(o->Process(in.data(), frames, both.data()));
  out.resize(frames);
  uint32_t peak = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    out[i] = both[2 * i];
    if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
  }
  return peak;
}

TEST(SampleRates, LatencyIsTheLibrarysMeasuredDelayAtEveryKindOfRate) {
  for (const RateCase& c : kRateCases) {
    const orla::RateHandling h = orla::rateHandling(c.rate);
    SCOPED_TRACE(c.rate);
    ASSERT_EQ(static_cast<int>(kindOf(h)), static_cast<int>(c.kind));
    EXPECT_EQ(h.engineRate, h.factor * c.rate);
    EXPECT_GE(h.factor, 1u);
    EXPECT_LE(h.factor, 8u);
    const uint32_t latency = orla::latencyFrames(c.rate);
    EXPECT_EQ(latency, h.latencyFrames);
    EXPECT_EQ(latency == 0, c.kind != Kind::kOversampled);
    for (uint32_t inputs : {2u, 4u, 6u}) {
      SCOPED_TRACE(inputs);
      constexpr uint32_t kFrames = 256, kAt = 37;  // an impulse away from the first block's start
      std::vector<float> out;
      EXPECT_EQ(bypassPeak(c.rate, inputs, kFrames, kAt, out), kAt + latency);
      if (latency > 0) {
        const uint32_t p = kAt + latency;
        for (uint32_t d = 1; d <= latency; ++d) EXPECT_NEAR(out[p - d], out[p + d], 1e-6f) << d;
        double sum = 0.0;  // the bypass gain at 0 Hz: every frame of the impulse is out by p + latency
        for (uint32_t i = 0; i <= p + latency; ++i) sum += out[i];
        EXPECT_NEAR(sum, 0.71, 1e-3);
      } else {
        for (uint32_t i = 0; i < kFrames; ++i) EXPECT_EQ(out[i], i == kAt ? 0.71f : 0.0f) << i;
      }
    }
  }
}

TEST(SampleRates, NothingOfTheInputComesOutBeforeTheLatencyWithProcessingOn) {
  // Every block on, 5.1 to headphones: the filters are causal, so at factor 1 the first output frame
  // already carries the impulse in frame 0; behind the resamplers the output reaches full strength only
  // about `latency` frames later, with nothing but the resamplers' pre-ringing before.
  for (const RateCase& c : kRateCases) {
    SCOPED_TRACE(c.rate);
    const uint32_t latency = orla::latencyFrames(c.rate);
    Object o;
    ASSERT_TRUE(o->Configure(c.rate, 2, 2, true));
    constexpr uint32_t kFrames = 512;
    std::vector<float> in(kFrames * 2, 0.0f), out(kFrames * 2);
    in[0] = in[1] = 0.5f;
    ASSERT_TRUE(o->Process(in.data(), kFrames, out.data()));
    float early = 0.0f, all = 0.0f;
    for (uint32_t i = 0; i < kFrames; ++i) {
      const float a = std::fabs(out[2 * i]);
      if (i + 8 < latency) early = std::fmax(early, a);
      all = std::fmax(all, a);
    }
    if (latency == 0) {
      EXPECT_NE(out[0], 0.0f);
    } else {
      EXPECT_LT(early, 0.1f * all);
    }
  }
}

}  // namespace
