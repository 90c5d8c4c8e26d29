// How the engine serves the configured sample rate.
//
// - From 25 600 to 57 600 Hz: the tables of the rate's class (32, 44.1 or 48 kHz, by the thresholds 38 050
//   and 46 050 Hz), exactly as designed for the class's nominal rate.
// - Above 57 600 Hz: tables designed for the rate from that class, held in the rate block, so that the
//   response in hertz is the class's.
// - Below 25 600 Hz: the engine runs at k times the rate (k from oversamplingFor, 2 to 8) between an
//   interpolator and a decimator, with tables designed for k times the rate from the class of the rate
//   itself (the class's own tables when k times the rate is its nominal rate, as for 8000 and 16000 Hz).
//   Every block of n frames is interpolated to k n frames, rendered as k engine blocks of n frames and
//   decimated back; the pair delays the output by kResamplerTaps frames. A block that comes out of the
//   decimator non-finite heals as the engine's own blocks do (every state, the resamplers' included, back
//   to rest, the block silent).
//
// The rate block is written by the binding only; the resamplers' histories live in the state block, the
// planes at the engine's rate in the engine instance. Nothing here allocates.
#pragma once

#include <cstdint>

#include "blocks/resampler.h"
#include "engine/control_block.h"
#include "engine/rate_binding.h"
#include "virtualizer/plane_layout.h"
#include "virtualizer/rate_tables.h"

namespace orla {

// The engine's policy for rates: which the class tables serve (kLowestTableRate to kHighestTableRate,
// blocks/rate_class.h), and how far it oversamples below them.

/// Below kLowestTableRate the class's features reach past 0.4 of the rate, beyond what its section shapes
/// can follow: the engine then runs at k times the rate, the smallest k that reaches kLowestTableRate, at
/// most kMaxOversampling. 1 from kLowestTableRate up.
constexpr int32_t kMaxOversampling = 8;
constexpr int32_t oversamplingFor(uint32_t r) {
  if (r >= kLowestTableRate) return 1;
  const uint32_t k = r == 0u ? uint32_t{kMaxOversampling} : (kLowestTableRate + r - 1u) / r;
  return k < uint32_t{kMaxOversampling} ? static_cast<int32_t>(k) : kMaxOversampling;
}

static_assert(kBlockFrames <= kResamplerMaxFrames, "the resamplers take one engine block per call");
static_assert(kMaxOversampling <= kMaxResampleFactor, "every oversampling factor has its resamplers");

/// What the binding made of the configured rate.
struct RateBlock {
  uint32_t sampleRate;  // the configured rate
  uint32_t engineRate;  // the rate the engine runs at: factor x sampleRate
  int32_t factor;       // 1, or the oversampling factor below kLowestTableRate
  bool designed;        // the engine runs on `tables`, designed for engineRate; else on a class's own
  RateTables tables;
  ResamplerCoeffs resampler;  // factor 1: none
};

/// The planes at the engine's rate while it oversamples: k blocks of each plane, by plane index.
struct EnginePlanes {
  float s[kInputPlaneCount][kMaxOversampling * kBlockFrames];
};

/// Construction initialiser: nothing bound, no oversampling.
void initRateBlock(RateBlock& rb) noexcept;

/// What a sample rate needs: its engine rate and oversampling factor, the tables designed for it (when a
/// class's own do not serve) and its resamplers. Binds nothing.
void planSampleRate(uint32_t sampleRate, RateBlock& rb) noexcept;
/// The top of the band that reaches the output behind the resamplers: 0.4 of the configured rate, the
/// top of their pass band.
constexpr double kResampledPassband = 0.4;

/// Binds the engine for a sample rate: plans it, binds its tables (every filter from rest, every setting
/// kept) and starts the resamplers from rest.
void bindSampleRate(const ControlBlock& cb, uint32_t sampleRate, RateBlock& rb, CoeffBlock& coeffs,
                    StateBlock& state) noexcept;

/// One block of n frames (1 to 16) at the configured rate, in place on the seven planes: the engine
/// directly, or between the resamplers at the engine's rate.
void runEngineAtRate(const ControlBlock& cb, const RateBlock& rb, const CoeffBlock& coeffs, StateBlock& state,
                     float* const* planes, EnginePlanes& enginePlanes, int32_t n) noexcept;

}  // namespace orla
