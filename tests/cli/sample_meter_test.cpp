// The command's look at output samples: non-finite ones counted apart from the peak and the overs, and
// replaced by 0 only where the output format cannot carry them.
#include "sample_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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

// One sample stands out of a quiet buffer of two and a half chunks, at every place in turn: the peak
// and the overs find it wherever it lies in a chunk's lanes, in a whole chunk or in the tail.
TEST(SampleMeter, FindsTheLoudestSampleAtEveryPlace) {
  for (const float loudest : {0.75f, -0.75f, 1.0f, 1.5f, -3e38f}) {
    for (size_t at = 0; at < 160; ++at) {
      std::vector<float> s(160, 0.25f);
      s[at] = loudest;
      SampleMeter meter;
      meter.scan(s.data(), 80, 2, 0, false);
      EXPECT_EQ(meter.counts().peak, std::fabs(loudest)) << loudest << " at " << at;
      EXPECT_EQ(meter.counts().overs, std::fabs(loudest) > 1.0f ? 1u : 0u) << loudest << " at " << at;
    }
  }
}

// Long buffers in calls of many lengths, so that values land at every position of the scan's chunks and
// tails: the counts equal those of a plain sample-by-sample look, including at the edge values (full scale,
// the largest finite float, subnormals, both zeros, both infinities, NaN of either sign). Loud buffers have
// overs everywhere; quiet ones stay within full scale (edges included), so that most chunks, and in some
// buffers every one, take the scan's quick way; mixed ones are quiet with a rare over.
TEST(SampleMeter, MatchesAPlainLookSampleBySample) {
  const float edges[] = {1.0f, -1.0f, std::numeric_limits<float>::denorm_min(), -0.0f, 0.0f,
                         std::nextafter(1.0f, 2.0f), -std::nextafter(1.0f, 2.0f),
                         std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                         kInf, -kInf, kNaN, -kNaN};
  const float* within = edges;       // 5 of them
  const float* beyond = edges + 5;   // 4
  const float* nonFinite = edges + 9;  // 4
  enum Level { kLoud, kQuiet, kMixed };
  std::mt19937 gen(5);
  for (const Level mode : {kLoud, kQuiet, kMixed}) {
    for (const uint32_t channels : {1u, 2u, 6u}) {
      for (const bool withNonFinite : {false, true}) {
        const float most = mode == kLoud ? 1.2f : 0.999f;
        std::uniform_real_distribution<float> level(-most, most);
        const int last = mode == kLoud ? 99 : 1999;
        std::uniform_int_distribution<int> pick(0, last);
        std::vector<float> s(3001 * channels);
        for (float& x : s) {
          const int p = pick(gen);
          if (withNonFinite && p == last)
            x = nonFinite[pick(gen) % 4];
          else if (p < 5)
            x = mode == kLoud ? edges[p + pick(gen) % 2 * 4] : within[p];
          else if (p < 7 && mode == kMixed)
            x = beyond[p + pick(gen) % 2 * 2 - 5];
          else
            x = level(gen);
        }
        SampleCounts want;
        for (size_t i = 0; i < s.size(); ++i) {
          if (!std::isfinite(s[i])) {
            if (want.nonFinite++ == 0) want.firstNonFinite = 40 + static_cast<int64_t>(i / channels);
            continue;
          }
          want.peak = std::max(want.peak, std::fabs(s[i]));
          if (std::fabs(s[i]) > 1.0f) ++want.overs;
        }
        SampleMeter meter;
        std::vector<float> cleaned = s;
        const size_t calls[] = {1, 63, 64, 65, 200, 1000};
        size_t frame = 0;
        for (size_t call = 0; frame < 3001; ++call) {
          const size_t n = std::min(calls[call % 6], 3001 - frame);
          meter.scan(cleaned.data() + frame * channels, n, channels, 40 + static_cast<int64_t>(frame), true);
          frame += n;
        }
        EXPECT_EQ(meter.counts().peak, want.peak);
        EXPECT_EQ(meter.counts().overs, want.overs);
        EXPECT_EQ(meter.counts().nonFinite, want.nonFinite);
        EXPECT_EQ(meter.counts().firstNonFinite, want.firstNonFinite);
        for (size_t i = 0; i < s.size(); ++i) {
          const float expected = std::isfinite(s[i]) ? s[i] : 0.0f;
          EXPECT_EQ(std::memcmp(&cleaned[i], &expected, sizeof expected), 0) << "sample " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orla_cli
