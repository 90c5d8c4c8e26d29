// The multichannel virtualizer: the stereo branch into the stereo path, or the virtual-surround network
// with its shapers, center, front and LFE blocks and the bass-management crossover. It owns the three
// records of everything it runs: settings (host side), coefficients (derived at binding and on every
// settings change) and state (audio path only).
#pragma once

#include <cstdint>
#include <type_traits>

#include "blocks/bass_enhancer.h"
#include "blocks/boosts.h"
#include "blocks/filter_sections.h"
#include "virtualizer/block_stream.h"
#include "virtualizer/crossover.h"
#include "virtualizer/layouts.h"
#include "virtualizer/rate_tables.h"
#include "virtualizer/shaping.h"
#include "virtualizer/stereo_path.h"

namespace orla {

/// The network's levels and gains that the designer of other rates (virtualizer/network_fit.cpp) fits
/// against, as written, once; the network runs on their single-precision roundings.
namespace network::exact {
inline constexpr double kCenterShelfLevel = 0.5;  // default level of the center feed's shelf
inline constexpr double kPresenceLevel = 0.3;     // default level of every presence boost
inline constexpr double kFrontDirect = 0.126;     // direct part of L and R in the front outputs
inline constexpr double kSurroundDirect = 0.251;  // direct part of Ls and Rs in the surround feeds
inline constexpr double kCenterFromSum = 0.1;     // front sum into the center feed with a center input
}  // namespace network::exact

struct VirtualizerSettings {
  BassEnhancerSettings lfeBass;        // bass enhancer of the LFE plane
  PresenceBoostSettings centerPresence;
  ShelfBoostSettings centerShelf;
  StereoPathSettings stereoPath;       // its bass enhancer and presence pair also serve the front pair
  float surroundLevel;                 // surround signals are scaled by 1 + surroundLevel
  InputLayout inputLayout;
  OutputMode outputMode;               // set through setOutputMode
  CrossoverSettings crossover;         // the bass-management crossover's choice of pair
};

// The one list of the virtualizer's coefficient records (the stereo path's carry their own list).
// VirtualizerCoeffs is made from it; the test that every record is derived from the bound tables at every
// rate walks it (a record's type needs a boundTable).
#define ORLA_VIRTUALIZER_COEFFS(X)         \
  X(BassEnhancerCoeffs, lfeBass)           \
  X(PresenceBoostCoeffs, centerPresence)   \
  X(ShelfBoostCoeffs, centerShelf)         \
  X(StereoPathCoeffs, stereoPath)          \
  X(ShapingCoeffs, shaping)                \
  X(CrossoverCoeffs, crossover)

struct VirtualizerCoeffs {
#define ORLA_COEFFS_MEMBER(Type, name) Type name;
  ORLA_VIRTUALIZER_COEFFS(ORLA_COEFFS_MEMBER)
#undef ORLA_COEFFS_MEMBER
};

/// Calls f(name, record) for every coefficient record of the virtualizer in list order, the stereo path's
/// records one by one; c may be const.
template <class Coeffs, class F, IfRecord<Coeffs, VirtualizerCoeffs> = 0>
void forEachCoeffs(Coeffs& c, F&& f) {
  auto visit = [&f](const char* name, auto& record) {
    if constexpr (std::is_same_v<std::remove_const_t<std::remove_reference_t<decltype(record)>>, StereoPathCoeffs>) {
      forEachCoeffs(record, f);
    } else {
      f(name, record);
    }
  };
#define ORLA_COEFFS_VISIT(Type, name) visit(#name, c.name);
  ORLA_VIRTUALIZER_COEFFS(ORLA_COEFFS_VISIT)
#undef ORLA_COEFFS_VISIT
}

// The one list of the virtualizer's state, each member with the branches that run it (the stereo path's
// records carry their own, see ORLA_STEREO_PATH_STATE). VirtualizerState, its reset, the non-finite watch
// (engine/healing.cpp) and the tests that walk every state word are made from it; a record's type needs a
// resetRecord and a forEachWord.
#define ORLA_VIRTUALIZER_STATE(X)                 \
  X(BassEnhancerState, lfeBass, kNetworkBranch)         \
  X(PresenceBoostState, centerPresence, kNetworkBranch) \
  X(ShelfBoostState, centerShelf, kNetworkBranch)       \
  X(StereoPathState, stereoPath, kEveryBranch)          \
  X(ShapingState, shaping, kNetworkBranch)              \
  X(CrossoverState, crossover, kNetworkBranch)

struct VirtualizerState {
#define ORLA_STATE_MEMBER(Type, name, branches) Type name;
  ORLA_VIRTUALIZER_STATE(ORLA_STATE_MEMBER)
#undef ORLA_STATE_MEMBER
  // Over the shapers' and the single-precision crossover words (21); the double-precision words flush
  // themselves, the headphone correction's words are flushed where they run.
  FlushRing<21> flushRing;
  // How often every state has been put back at rest: the network, which keeps its words in registers from
  // block to block of a call, loads them again when a block's drain has moved it.
  uint32_t rests = 0;
};

/// Calls f(name, branches, record) for every state record of the virtualizer in list order, the stereo
/// path's records one by one; s may be const.
template <class State, class F, IfRecord<State, VirtualizerState> = 0>
void forEachRecord(State& s, F&& f) {
  auto visit = [&f](const char* name, uint32_t branches, auto& record) {
    if constexpr (std::is_same_v<std::remove_const_t<std::remove_reference_t<decltype(record)>>, StereoPathState>) {
      forEachRecord(record, f);
    } else {
      f(name, branches, record);
    }
  };
#define ORLA_STATE_VISIT(Type, name, branches) visit(#name, uint32_t{branches}, s.name);
  ORLA_VIRTUALIZER_STATE(ORLA_STATE_VISIT)
#undef ORLA_STATE_VISIT
}

/// Every block's own defaults, then the virtualizer's where they differ.
void loadVirtualizerDefaults(VirtualizerSettings& settings) noexcept;

/// Stores the mode and keeps the spatial processor's headphone flag in step (its coefficients follow at
/// the next derivation).
void setOutputMode(VirtualizerSettings& settings, OutputMode mode) noexcept;

/// Derives every coefficient from the settings and the tables (which must outlive the coefficients): the
/// references into the tables, the selected rows, maximum gains, cross gain and crossover pair.
void deriveVirtualizerCoeffs(const VirtualizerSettings& settings, const RateTables& tables,
                             VirtualizerCoeffs& coeffs) noexcept;

/// Every filter memory, envelope and gain from rest, every ring started over.
void resetVirtualizerState(VirtualizerState& state) noexcept;

/// Whether a block takes the stereo path (stereo layout to speakers or headphones) instead of the network.
inline bool usesStereoPath(const VirtualizerSettings& settings) noexcept {
  return settings.inputLayout == InputLayout::kStereo && isStereo(settings.outputMode);
}

/// Renders block after block of the stream in place on the planes (by plane index), each block exactly as
/// runVirtualizer renders it, one flush step of the virtualizer's own ring each; the settings and
/// coefficients stay as they are for the whole run. Unbound, nothing is rendered.
void runVirtualizerBlocks(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
                          VirtualizerState& state, float* const* planes, BlockStream& stream) noexcept;

/// Renders one block of n frames (0 to 16) in place on the planes (by plane index). Ends with one flush
/// step of the virtualizer's own ring. Unbound, nothing is rendered.
void runVirtualizer(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
                    VirtualizerState& state, float* const* planes, int32_t n) noexcept;

}  // namespace orla
