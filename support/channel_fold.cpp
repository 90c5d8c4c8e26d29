// The 7.1 fold to 5.1.
#include "orla/channel_fold.h"

namespace orla {

// Inverts the order: if input channel 4 carries speaker 6, source[6] becomes 4. In-range speakers
// without a repeat must fill all the places, so no search for a missing one is needed. On failure
// map is left untouched.
bool makeFoldMap(const SevenOneOrder& order, FoldMap& map) noexcept {
  FoldMap result{};
  bool seen[kSevenOneChannels] = {};
  for (uint32_t ch = 0; ch < kSevenOneChannels; ++ch) {
    const auto speaker = static_cast<uint32_t>(order[ch]);
    if (speaker >= kSevenOneChannels || seen[speaker]) return false;
    seen[speaker] = true;
    result.source[speaker] = static_cast<uint8_t>(ch);
  }
  map = result;
  return true;
}

void foldSevenOneToFiveOne(const FoldMap& map, const float* in, float* out, size_t frames) noexcept {
  constexpr float k = kSurroundFoldGain;
  const uint8_t* s = map.source;
  for (size_t i = 0; i < frames; ++i) {
    const float* f = in + i * kSevenOneChannels;
    // The whole frame is read before any output is written, and output frames are shorter than
    // input frames, so out may equal in.
    const float fl = f[s[0]], fr = f[s[1]], fc = f[s[2]], lfe = f[s[3]];
    const float bl = f[s[4]], br = f[s[5]], sl = f[s[6]], sr = f[s[7]];
    const float backLeft = bl * k, sideLeft = sl * k, backRight = br * k, sideRight = sr * k;
    float* o = out + i * kFiveOneChannels;
    o[0] = fl;
    o[1] = fr;
    o[2] = fc;
    o[3] = lfe;
    o[4] = backLeft + sideLeft;
    o[5] = backRight + sideRight;
  }
}

}  // namespace orla
