// The stereo path: bass enhancer, spatial processor, presence pair, shelf pair and limiter, run at a
// quarter of the signal level that is restored after the limiter. It owns the three records of its blocks:
// settings (host side), coefficients (derived at binding and on every settings change) and state (audio
// path only).
#pragma once

#include <cstdint>

#include "blocks/bass_enhancer.h"
#include "blocks/boosts.h"
#include "blocks/output_limiter.h"
#include "blocks/spatial_processor.h"

namespace orla {

struct StereoPathSettings {
  BassEnhancerSettings bass;  // also run on the front pair by the multichannel network
  ShelfBoostSettings leftShelf;
  ShelfBoostSettings rightShelf;
  LimiterSettings limiter;
  SpatialSettings spatial;
  PresenceBoostSettings leftPresence;  // the presence pair also runs on the network's front pair
  PresenceBoostSettings rightPresence;
};

/// The blocks' coefficients; the two presence and the two shelf boosts share theirs.
struct StereoPathCoeffs {
  BassEnhancerCoeffs bass;
  ShelfBoostCoeffs shelf;
  LimiterCoeffs limiter;
  SpatialCoeffs spatial;
  PresenceBoostCoeffs presence;
};

struct StereoPathState {
  SpatialState spatial;
  BassEnhancerState bass;
  ShelfBoostState leftShelf;
  ShelfBoostState rightShelf;
  LimiterState limiter;
  PresenceBoostState leftPresence;
  PresenceBoostState rightPresence;
};

/// Every block's own defaults.
void loadStereoPathDefaults(StereoPathSettings& settings) noexcept;
/// Every block's filters, envelopes and gains from rest.
void resetStereoPathState(StereoPathState& state) noexcept;

/// L and R (n samples) in place; work is six runs of n floats. Unbound, the pair passes unchanged.
void runStereoPath(const StereoPathSettings& settings, const StereoPathCoeffs& coeffs, StereoPathState& state,
                   float* work, float* l, float* r, int32_t n) noexcept;

}  // namespace orla
