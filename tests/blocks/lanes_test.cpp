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

}  // namespace
}  // namespace orla
