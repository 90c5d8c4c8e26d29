// The 7.1 fold: eight-channel frames to the 5.1 frames the library takes (L R C LFE Ls Rs). The front
// channels and the LFE pass unchanged; on each side the back and the side surround are folded into the
// surround channel, each at -3 dB (a factor of 1/sqrt(2)), so two uncorrelated surrounds of equal power
// give one surround of that power. Ls = BL x k + SL x k and Rs = BR x k + SR x k, with k the single-precision
// kSurroundFoldGain, each product and the sum rounded to single precision.
//
// Every function here is allocation-free and lock-free and may run on a real-time thread.
#ifndef ORLA_CHANNEL_FOLD_H
#define ORLA_CHANNEL_FOLD_H

#include <stddef.h>
#include <stdint.h>

#include <array>

namespace orla {

/// The eight speakers of a 7.1 frame.
enum class Speaker : uint8_t {
  FrontLeft,
  FrontRight,
  FrontCenter,
  LowFrequency,
  BackLeft,   // PipeWire's RL
  BackRight,  // PipeWire's RR
  SideLeft,
  SideRight,
};

inline constexpr uint32_t kSevenOneChannels = 8;
inline constexpr uint32_t kFiveOneChannels = 6;

/// 1/sqrt(2) in single precision: -3.01 dB.
inline constexpr float kSurroundFoldGain = 0.70710678f;

/// The speaker each interleaved input channel carries, in channel order.
using SevenOneOrder = std::array<Speaker, kSevenOneChannels>;

/// WAV and WAVE_FORMAT_EXTENSIBLE order, also PipeWire's and ffmpeg's: FL FR FC LFE BL BR SL SR.
inline constexpr SevenOneOrder kWaveSevenOneOrder = {
    Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter, Speaker::LowFrequency,
    Speaker::BackLeft,  Speaker::BackRight,  Speaker::SideLeft,    Speaker::SideRight};

/// Ogg Vorbis and Opus order for eight channels: FL FC FR SL SR BL BR LFE.
inline constexpr SevenOneOrder kVorbisSevenOneOrder = {
    Speaker::FrontLeft, Speaker::FrontCenter, Speaker::FrontRight, Speaker::SideLeft,
    Speaker::SideRight, Speaker::BackLeft,    Speaker::BackRight,  Speaker::LowFrequency};

/// Where each speaker is found in an input frame: source[speaker] is its channel index.
struct FoldMap {
  uint8_t source[kSevenOneChannels];
};

/// The map for an order; false (map untouched) unless every speaker appears exactly once.
bool makeFoldMap(const SevenOneOrder& order, FoldMap& map) noexcept;

/// The map of kWaveSevenOneOrder.
inline constexpr FoldMap kWaveFoldMap = {{0, 1, 2, 3, 4, 5, 6, 7}};

/// Folds frames interleaved 8-channel frames from in into 6-channel frames in out. out may be the same
/// buffer as in (each frame is read whole before its result is written); otherwise they must not overlap.
void foldSevenOneToFiveOne(const FoldMap& map, const float* in, float* out, size_t frames) noexcept;

/// The same for frames in kWaveSevenOneOrder.
inline void foldSevenOneToFiveOne(const float* in, float* out, size_t frames) noexcept {
  foldSevenOneToFiveOne(kWaveFoldMap, in, out, frames);
}

}  // namespace orla

#endif  // ORLA_CHANNEL_FOLD_H
