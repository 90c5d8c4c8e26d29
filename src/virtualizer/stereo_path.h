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
#include "virtualizer/block_stream.h"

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

// The one list of the stereo path's coefficient records (the two presence and the two shelf boosts share
// theirs). StereoPathCoeffs is made from it; the test that every record is derived from the bound tables
// at every rate walks it (a record's type needs a boundTable).
#define ORLA_STEREO_PATH_COEFFS(X) \
  X(BassEnhancerCoeffs, bass)      \
  X(ShelfBoostCoeffs, shelf)       \
  X(LimiterCoeffs, limiter)        \
  X(SpatialCoeffs, spatial)        \
  X(PresenceBoostCoeffs, presence)

struct StereoPathCoeffs {
#define ORLA_COEFFS_MEMBER(Type, name) Type name;
  ORLA_STEREO_PATH_COEFFS(ORLA_COEFFS_MEMBER)
#undef ORLA_COEFFS_MEMBER
};

/// Calls f(name, record) for every coefficient record of the stereo path in list order; c may be const.
template <class Coeffs, class F, IfRecord<Coeffs, StereoPathCoeffs> = 0>
void forEachCoeffs(Coeffs& c, F&& f) {
#define ORLA_COEFFS_VISIT(Type, name) f(#name, c.name);
  ORLA_STEREO_PATH_COEFFS(ORLA_COEFFS_VISIT)
#undef ORLA_COEFFS_VISIT
}

/// The branches of the virtualizer that run a state record, as bits: the stereo path, the surround network.
enum StateBranch : uint32_t {
  kStereoPathBranch = 1u << 0,
  kNetworkBranch = 1u << 1,
  kEveryBranch = kStereoPathBranch | kNetworkBranch,
};

// The one list of the stereo path's state records, each with the branches that run it (the network runs
// the bass enhancer and the presence pair on its front pair). StereoPathState, its reset, the non-finite
// watch (engine/healing.cpp) and the tests that walk every state word are made from it; a record's type
// needs a resetRecord and a forEachWord.
#define ORLA_STEREO_PATH_STATE(X)                    \
  X(SpatialState, spatial, kStereoPathBranch)        \
  X(BassEnhancerState, bass, kEveryBranch)           \
  X(ShelfBoostState, leftShelf, kStereoPathBranch)   \
  X(ShelfBoostState, rightShelf, kStereoPathBranch)  \
  X(LimiterState, limiter, kStereoPathBranch)        \
  X(PresenceBoostState, leftPresence, kEveryBranch)  \
  X(PresenceBoostState, rightPresence, kEveryBranch)

struct StereoPathState {
#define ORLA_STATE_MEMBER(Type, name, branches) Type name;
  ORLA_STEREO_PATH_STATE(ORLA_STATE_MEMBER)
#undef ORLA_STATE_MEMBER
};

/// Calls f(name, branches, record) for every state record of the stereo path in list order; s may be const.
template <class State, class F, IfRecord<State, StereoPathState> = 0>
void forEachRecord(State& s, F&& f) {
#define ORLA_STATE_VISIT(Type, name, branches) f(#name, uint32_t{branches}, s.name);
  ORLA_STEREO_PATH_STATE(ORLA_STATE_VISIT)
#undef ORLA_STATE_VISIT
}

/// Each block's record from rest (its ring, where it has one, started over), by type.
inline void resetRecord(BassEnhancerState& s) noexcept { bass::resetState(s); }
template <class Kind>
void resetRecord(BoostState<Kind>& s) noexcept {
  boosts::resetState(s);
}
inline void resetRecord(LimiterState& s) noexcept { limiter::resetState(s); }
inline void resetRecord(SpatialState& s) noexcept { spatial::resetState(s); }

/// Every block's own defaults.
void loadStereoPathDefaults(StereoPathSettings& settings) noexcept;
/// Every block's filters, envelopes and gains from rest.
void resetStereoPathState(StereoPathState& state) noexcept;

/// L and R (n samples) in place. Unbound, the pair passes unchanged.
void runStereoPath(const StereoPathSettings& settings, const StereoPathCoeffs& coeffs, StereoPathState& state,
                   float* l, float* r, int32_t n) noexcept;
/// Block after block of the stream on the planes (by plane index): the LFE plane added to L and to R, then
/// the path on L and R, each block exactly as those two steps and runStereoPath render it. The settings
/// and coefficients are loaded once for the run; the state words go through the state record at every
/// block's end (stored, flushed, and taken again after the stream's drain, which may have put them back at
/// rest). Unbound, nothing is rendered and nothing is filled.
void runStereoPathBlocks(const StereoPathSettings& settings, const StereoPathCoeffs& coeffs,
                         StereoPathState& state, float* const* planes, BlockStream& stream) noexcept;

}  // namespace orla
