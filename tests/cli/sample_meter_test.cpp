// The command's look at output samples: non-finite ones counted apart from the peak and the overs, and
// replaced by 0 only where the output format cannot carry them.
#include "sample_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orla_cli {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SampleMeter, CountsAndReplacesNonFiniteSamples) {
  struct Case {
    std::vector<float> samples;  // two channels
    bool zero;
    float peak;
    uint64_t overs, nonFinite;
    int64_t first;  // frame of the first non-finite sample, counted from frame 100
  };
  const Case cases[] = {
      {{0.5f, -0.25f, 1.0f, -1.5f}, false, 1.5f, 1, 0, -1},
      {{0.5f, kNaN, 2.0f, -kInf}, false, 2.0f, 1, 2, 100},
      {{0.5f, kNaN, 2.0f, -kInf}, true, 2.0f, 1, 2, 100},
      {{kNaN, kNaN, kInf, kNaN}, true, 0.0f, 0, 4, 100},
      {{0.1f, 0.2f, 3e38f, kNaN}, true, 3e38f, 1, 1, 101},
  };
  for (const Case& c : cases) {
    SampleMeter meter;
    std::vector<float> s = c.samples;
    meter.scan(s.data(), s.size() / 2, 2, 100, c.zero);
    EXPECT_EQ(meter.counts().peak, c.peak);
    EXPECT_EQ(meter.counts().overs, c.overs);
    EXPECT_EQ(meter.counts().nonFinite, c.nonFinite);
    EXPECT_EQ(meter.counts().firstNonFinite, c.first);
    for (size_t i = 0; i < s.size(); ++i) {
      if (std::isfinite(c.samples[i]))
        EXPECT_EQ(s[i], c.samples[i]);
      else if (c.zero)
        EXPECT_EQ(s[i], 0.0f) << "sample " << i;
      else
        EXPECT_FALSE(std::isfinite(s[i])) << "sample " << i;
    }
  }
}

TEST(SampleMeter, AccumulatesOverCalls) {
  SampleMeter meter;
  std::vector<float> a = {0.5f, 0.5f, 0.5f, 0.5f}, b = {0.25f, kNaN, 1.25f, 0.0f};
  meter.scan(a.data(), 2, 2, 0, true);
  meter.scan(b.data(), 2, 2, 2, true);
  meter.scan(b.data(), 2, 2, 4, true);  // b was cleaned: no new non-finite sample
  EXPECT_EQ(meter.counts().peak, 1.25f);
  EXPECT_EQ(meter.counts().overs, 2u);
  EXPECT_EQ(meter.counts().nonFinite, 1u);
  EXPECT_EQ(meter.counts().firstNonFinite, 2);
}

}  // namespace
}  // namespace orla_cli
