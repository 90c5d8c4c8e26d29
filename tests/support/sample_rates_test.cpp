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

TEST(SampleRates, LatencyIsWhereAnImpulseComesOutOfTheBypass) {
  // With processing off the library only down-mixes, at the bypass gain: the output is the impulse, moved
  // by the resamplers' delay (their response is symmetric about it).
  for (uint32_t rate : kRates) {
    const orla::RateHandling h = orla::rateHandling(rate);
    SCOPED_TRACE(rate);
    EXPECT_EQ(h.engineRate, h.factor * rate);
    EXPECT_GE(h.factor, 1u);
    EXPECT_LE(h.factor, 8u);
    Object o;
    ASSERT_TRUE(o->Configure(rate, 2, 2, false));
    ASSERT_TRUE(o->SetParameter(ORLA_PARAM_PROCESSING_ENABLE, 0));
    constexpr uint32_t kFrames = 256;
    std::vector<float> in(kFrames * 2, 0.0f), out(kFrames * 2);
    in[0] = 1.0f;
    ASSERT_TRUE(o->Process(in.data(), kFrames, out.data()));
    uint32_t peak = 0;
    for (uint32_t i = 0; i < kFrames; ++i)
      if (std::fabs(out[2 * i]) > std::fabs(out[2 * peak])) peak = i;
    EXPECT_EQ(peak, h.latencyFrames);
    if (h.latencyFrames > 0) {
      const uint32_t c = h.latencyFrames;
      for (uint32_t d = 1; d <= c; ++d) EXPECT_NEAR(out[2 * (c - d)], out[2 * (c + d)], 1e-6f) << d;
    } else {
      EXPECT_EQ(out[0], 0.71f);  // the bypass gain, nothing else
    }
  }
}

}  // namespace
