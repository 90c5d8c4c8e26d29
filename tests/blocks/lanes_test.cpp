// Sections advanced in lanes give, lane by lane, exactly what each section gives on its own: random
// coefficient sets per lane (stable and unstable alike: the contract is the arithmetic, not the response),
// inputs of every magnitude, runs of several lengths, state carried from run to run.
#include "blocks/block_reference.h"
#include "blocks/lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace orla {
namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Source {
  std::mt19937 gen{17};
  float coefficient() { return std::uniform_real_distribution<float>(-2.0f, 2.0f)(gen); }
  float sample() {
    const float x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(gen);
    return std::ldexp(x, std::uniform_int_distribution<int>(-40, 10)(gen));
  }
};

TEST(Lanes, FirstOrderLanesMatchTheSection) {
  Source src;
  FirstOrderCoeffs sets[4];
  float laneWords[4], words[4];
  for (int k = 0; k < 4; ++k) {
    sets[k] = {src.coefficient(), src.coefficient(), src.coefficient()};
    laneWords[k] = words[k] = src.sample();
  }
  const FirstOrderCoeffs* const setRefs[4] = {&sets[0], &sets[1], &sets[2], &sets[3]};
  for (const int32_t n : {1, 7, 16, 16, 3}) {
    const float* const wordRefs[4] = {&laneWords[0], &laneWords[1], &laneWords[2], &laneWords[3]};
    FirstOrderLanes lanes(setRefs, wordRefs);
    float x[4][16], y[4][16];
    for (int k = 0; k < 4; ++k)
      for (int32_t i = 0; i < n; ++i) x[k][i] = src.sample();
    for (int32_t i = 0; i < n; ++i) {
      const Lanes4 out = lanes.step(Lanes4{x[0][i], x[1][i], x[2][i], x[3][i]});
      for (int k = 0; k < 4; ++k) y[k][i] = out[k];
    }
    for (int k = 0; k < 4; ++k) {
      lanes.store(k, &laneWords[k]);
      firstOrderSection(sets[k], &words[k], x[k], n);
      for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(sameBits(y[k][i], x[k][i])) << "lane " << k << ", sample " << i;
      ASSERT_TRUE(sameBits(laneWords[k], words[k])) << "lane " << k;
    }
  }
}

TEST(Lanes, BiquadLanesMatchTheSection) {
  Source src;
  BiquadCoeffs sets[4];
  float laneWords[4][2], words[4][2];
  for (int k = 0; k < 4; ++k) {
    sets[k] = {src.coefficient(), src.coefficient(), src.coefficient(), src.coefficient(), src.coefficient()};
    for (int j = 0; j < 2; ++j) laneWords[k][j] = words[k][j] = src.sample();
  }
  const BiquadCoeffs* const setRefs[4] = {&sets[0], &sets[1], &sets[2], &sets[3]};
  for (const int32_t n : {16, 1, 5, 16}) {
    const float* const wordRefs[4] = {laneWords[0], laneWords[1], laneWords[2], laneWords[3]};
    BiquadLanes lanes(setRefs, wordRefs);
    float x[4][16], y[4][16];
    for (int k = 0; k < 4; ++k)
      for (int32_t i = 0; i < n; ++i) x[k][i] = src.sample();
    for (int32_t i = 0; i < n; ++i) {
      const Lanes4 out = lanes.step(Lanes4{x[0][i], x[1][i], x[2][i], x[3][i]});
      for (int k = 0; k < 4; ++k) y[k][i] = out[k];
    }
    for (int k = 0; k < 4; ++k) {
      lanes.store(k, laneWords[k]);
      biquadSection(sets[k], words[k], x[k], x[k], n);
      for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(sameBits(y[k][i], x[k][i])) << "lane " << k << ", sample " << i;
      ASSERT_TRUE(sameBits(laneWords[k][0], words[k][0]) && sameBits(laneWords[k][1], words[k][1])) << "lane " << k;
    }
  }
}


// The lanes' larger and smaller of two follow the scalar comparisons a > b ? a : b and a < b ? a : b bit for
// bit, where the processor's maximum and minimum stand in for them too: NaN on either side, zeros of
// either sign, infinities, equal values. And the transpose and the shuffles move lanes where they say.
TEST(Lanes, LargerSmallerTransposeAndShuffle) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, inf, -inf, nan, 1e-40f, -1e-40f};
  for (float a : values) {
    for (float b : values) {
      const Lanes4 x{a, b, a, -a}, y{b, a, -b, b};
      const Lanes4 big = greaterOf(x, y), small = lesserOf(x, y);
      for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(sameBits(big[k], x[k] > y[k] ? x[k] : y[k])) << a << " " << b << " lane " << k;
        EXPECT_TRUE(sameBits(small[k], x[k] < y[k] ? x[k] : y[k])) << a << " " << b << " lane " << k;
      }
    }
  }
  Lanes4 r[4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}};
  transpose(r[0], r[1], r[2], r[3]);
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[j][k], static_cast<float>(4 * k + j));
  const Lanes4 v{0, 1, 2, 3}, w{4, 5, 6, 7};
  const Lanes4 s1 = shuffle<3, 0, 0, 2>(v), s2 = shuffle<1, 6, 4, 3>(v, w);
  const float e1[4] = {3, 0, 0, 2}, e2[4] = {1, 6, 4, 3};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s1[k], e1[k]);
    EXPECT_EQ(s2[k], e2[k]);
  }
  EXPECT_EQ(maskBits(Mask4{0, -1, 0, -1}), 10);
}

}  // namespace
}  // namespace orla
