// Spatial processor: rebuilds a stereo pair from its sum and difference in a mid/side, a mono band or a
// cross-feed mode; headphone output always takes the mid/side path with its own difference equaliser.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/rate_class.h"

namespace orla {

struct SpatialState;

/// How the processor rebuilds the pair (headphone output always takes the mid/side path).
enum class SpatialMode : int32_t {
  kMidSide,    // equalised and re-weighted difference over the scaled sum
  kCrossFeed,  // each channel phase-shifted, the other channel crossed in
  kMonoBand,   // three band slices of the difference over the all-passed sum, on both outputs
};

struct SpatialSettings {
  int32_t enabled;
  float spaceLevel;   // set only through setSpace
  float centerLevel;  // sum level in the mid/side mode
  SpatialMode mode;
  int32_t headphone;  // 1 exactly when the output mode is the headphone mode
  SpatialState* state;
};

/// The sum all-pass of the mono band mode: y = a x + s; s = b y - x.
struct SumAllpassCoeffs {
  float a, b;
};

struct SpatialState {
  float diffBiquadState[2];
  float diffAllpassState;
  float sumSectionState;
  float sharedState[6];  // mono band: three biquad states; cross-feed: words 0, 2, 4
  const BiquadCoeffs* headphoneDiffCoeffs;
  const BiquadCoeffs* speakerDiffCoeffs;
  const BiquadCoeffs* diffCoeffs;
  const AllpassCoeffs* diffAllpassCoeffs;
  const SumAllpassCoeffs* sumSectionCoeffs;
  const BiquadCoeffs* bandCoeffs[3];
  float crossGain;  // 1 - 0.63 space + 0.158 space^2
  FlushRing<10> flushRing;
};

namespace spatial {

/// The coefficient sets of one rate class.
struct RateSets {
  BiquadCoeffs headphoneDiff;
  BiquadCoeffs speakerDiff;
  BiquadCoeffs band[3];
  AllpassCoeffs diffAllpass;
  SumAllpassCoeffs sumSection;
};
const RateSets& rateSets(RateClass rc) noexcept;
/// The cross-feed all-pass sections, the same for every class.
extern const AllpassCoeffs kCrossFeedAllpass[3];

/// L and R (n samples) in place; W holds at least 5n floats.
void process(const SpatialSettings& settings, SpatialState& state, int32_t n, float* l, float* r,
             float* w) noexcept;
void setSpace(SpatialSettings& settings, float x) noexcept;
void selectDiff(SpatialSettings& settings) noexcept;
void defaults(SpatialSettings& settings) noexcept;
void copy(SpatialSettings& destination, const SpatialSettings& source) noexcept;
void initState(SpatialSettings& settings) noexcept;
void bind(SpatialSettings& settings, SpatialState& state, RateClass rc) noexcept;

}  // namespace spatial
}  // namespace orla
