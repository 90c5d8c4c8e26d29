// The 7.1 fold: hand-computed frames, the -3 dB gain and its power preservation, caller-given channel
// orders, and folding in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "orla/channel_fold.h"

namespace {

using orla::FoldMap;
using orla::SevenOneOrder;
using orla::Speaker;

// Samples lie in [-1, 1) and depend only on the seed, so every run folds the same frames. The top
// 24 bits of the state become multiples of 2^-23, which a float holds exactly. The 32-bit product
// and sum wrap, as unsigned arithmetic is defined to.
std::vector<float> noiseFrames(size_t frames, uint32_t seed) {
  std::vector<float> s(frames * orla::kSevenOneChannels);
  for (float& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = float(double(seed >> 8) / double(1u << 24) * 2.0 - 1.0);
  }
  return s;
}

// Folds into a separate buffer, so the input stays intact for comparison. The input must hold
// whole frames of eight samples; the result holds six per frame.
std::vector<float> fold(const FoldMap& map, const std::vector<float>& in) {
  const size_t frames = in.size() / orla::kSevenOneChannels;
  std::vector<float> out(frames * orla::kFiveOneChannels);
  orla::foldSevenOneToFiveOne(map, in.data(), out.data(), frames);
  return out;
}

// The frames of in (WAV order) rearranged into order.
std::vector<float> reorder(const std::vector<float>& in, const SevenOneOrder& order) {
  std::vector<float> out(in.size());
  // order[ch] names the speaker wanted in slot ch, and its enumerator value serves as the WAV slot
  // to read. With SideRight first, slot 0 takes WAV sample 7.
  for (size_t f = 0; f < in.size() / 8; ++f)
    for (uint32_t ch = 0; ch < 8; ++ch) out[f * 8 + ch] = in[f * 8 + static_cast<uint32_t>(order[ch])];
  return out;
}

TEST(ChannelFold, HandComputedFrames) {
  //                           FL    FR     FC    LFE   BL    BR    SL    SR
  const std::vector<float> in = {0.1f, -0.2f, 0.3f, 0.4f, 0.5f, 0.0f, 0.0f, -0.25f,  // one surround a side
                                 0.0f, 0.0f,  0.0f, 0.0f, 0.5f, 0.5f, 0.5f, -0.5f,   // correlated pairs
                                 0.0f, 0.0f,  0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};   // full scale twice
  //                               L     R      C     LFE   Ls           Rs
  const float want[3][6] = {{0.1f, -0.2f, 0.3f, 0.4f, 0.35355339f, -0.17677670f},
                            {0.0f, 0.0f, 0.0f, 0.0f, 0.70710678f, 0.0f},
                            {0.0f, 0.0f, 0.0f, 0.0f, 1.41421356f, 0.0f}};
  // The -9 fill matches no expected value, so an output sample left unwritten fails the test.
  std::vector<float> out(3 * 6, -9.0f);
  orla::foldSevenOneToFiveOne(in.data(), out.data(), 3);
  for (int f = 0; f < 3; ++f) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[f * 6 + c], want[f][c]) << f << " " << c;  // passed unchanged
    // The surrounds are rounded products, hence the tolerance: (0.5 + 0) x 0.70710678 gives
    // 0.35355339. In the last frame 1 + 1 gives 1.41421356, which must come out above full scale,
    // not clipped.
    for (int c = 4; c < 6; ++c) EXPECT_FLOAT_EQ(out[f * 6 + c], want[f][c]) << f << " " << c;
  }
  EXPECT_EQ(out[1 * 6 + 5], 0.0f);  // opposite surrounds cancel exactly
}

TEST(ChannelFold, EachSurroundAtMinusThreeDecibelsKeepsThePower) {
  EXPECT_EQ(orla::kSurroundFoldGain, float(1.0 / std::sqrt(2.0)));
  EXPECT_NEAR(20.0 * std::log10(double(orla::kSurroundFoldGain)), -3.0103, 1e-4);

  // Uncorrelated back and side surrounds of equal power fold to one surround of that power.
  const size_t frames = 200000;
  const std::vector<float> in = noiseFrames(frames, 99);
  const std::vector<float> out = fold(orla::kWaveFoldMap, in);
  double back = 0, side = 0, folded = 0, backR = 0, foldedR = 0;
  for (size_t f = 0; f < frames; ++f) {
    back += double(in[f * 8 + 4]) * in[f * 8 + 4];
    side += double(in[f * 8 + 6]) * in[f * 8 + 6];
    backR += double(in[f * 8 + 5]) * in[f * 8 + 5];
    folded += double(out[f * 6 + 4]) * out[f * 6 + 4];
    foldedR += double(out[f * 6 + 5]) * out[f * 6 + 5];
  }
  // The squared sum ((b + s) x g)^2 averages to (B + S) / 2, because g^2 is 1/2 and the cross term
  // of independent noise averages out. The 2% margin covers what remains of that term over 200000
  // frames.
  EXPECT_NEAR(folded / ((back + side) / 2), 1.0, 0.02);
  // Back right alone can stand for the mean here, since both surrounds are noise of the same
  // distribution.
  EXPECT_NEAR(foldedR / backR, 1.0, 0.02);
}

TEST(ChannelFold, CallerGivenOrdersFoldLikeTheWaveOrder) {
  const std::vector<float> wave = noiseFrames(1001, 7);
  const std::vector<float> want = fold(orla::kWaveFoldMap, wave);
  const SevenOneOrder scrambled = {Speaker::SideRight, Speaker::LowFrequency, Speaker::FrontRight,
                                   Speaker::BackLeft,  Speaker::FrontLeft,    Speaker::SideLeft,
                                   Speaker::BackRight, Speaker::FrontCenter};
  for (const SevenOneOrder& order : {orla::kVorbisSevenOneOrder, scrambled, orla::kWaveSevenOneOrder}) {
    FoldMap map{};
    ASSERT_TRUE(orla::makeFoldMap(order, map));
    const std::vector<float> got = fold(map, reorder(wave, order));
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0);
  }
}

TEST(ChannelFold, AnOrderMustNameEverySpeakerOnce) {
  // 9 is no valid slot number, so any entry written before a refusal shows in the last check.
  FoldMap map = {{9, 9, 9, 9, 9, 9, 9, 9}};
  SevenOneOrder twice = orla::kWaveSevenOneOrder;
  twice[7] = Speaker::SideLeft;  // SL twice, SR missing
  EXPECT_FALSE(orla::makeFoldMap(twice, map));
  SevenOneOrder unknown = orla::kWaveSevenOneOrder;
  unknown[0] = static_cast<Speaker>(8);
  EXPECT_FALSE(orla::makeFoldMap(unknown, map));
  for (uint8_t s : map.source) EXPECT_EQ(s, 9);  // untouched
}

TEST(ChannelFold, InPlaceFoldsLikeSeparateBuffers) {
  FoldMap vorbis{};
  ASSERT_TRUE(orla::makeFoldMap(orla::kVorbisSevenOneOrder, vorbis));
  for (const FoldMap& map : {orla::kWaveFoldMap, vorbis}) {
    std::vector<float> buffer = noiseFrames(333, 3);
    // Folded before the in-place call overwrites the input. Frame f is written at 6f to 6f + 5 and
    // the next one is read from 8f + 8, so going forward no unread frame is overwritten.
    const std::vector<float> want = fold(map, buffer);
    orla::foldSevenOneToFiveOne(map, buffer.data(), buffer.data(), 333);
    // Only the first 333 x 6 samples are the result; the buffer's tail is left over from the
    // longer input.
    EXPECT_EQ(std::memcmp(buffer.data(), want.data(), want.size() * sizeof(float)), 0);
  }
  float untouched[6] = {1, 2, 3, 4, 5, 6};
  // With zero frames a null input is accepted and the output keeps its values.
  orla::foldSevenOneToFiveOne(nullptr, untouched, 0);
  EXPECT_EQ(untouched[5], 6.0f);
}

}  // namespace
