// The difference and surround shapers of the multichannel network: cascades and mixes of first-order
// sections that colour the virtual signals. They keep no settings of their own (the output mode chooses the
// difference shaper's mix); their three state words per instance live in the virtualizer's state record.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/rate_class.h"

namespace orla {

/// The six first-order stages of one rate: F0..F2 of the difference shaper (high-pass 47.9 Hz, low-pass
/// 198.9 Hz, high-pass from a 22 us time constant without prewarping), F3..F5 of the surround shaper
/// (high-pass 12.98 kHz, low-pass near 8.7-8.9 kHz, low-pass 952.3 Hz).
/// Sets designed for rates the classes do not serve add a second-order correction of the difference feed
/// for headphone output (headphoneCorrected); the class tables have none.
struct ShapingSets {
  FirstOrderCoeffs stage[6];
  BiquadCoeffs headphoneCorrection;
  bool headphoneCorrected;
};

namespace shaping {

/// The sets of the three rate classes (32, 44.1, 48 kHz), the single-precision roundings as designed.
inline constexpr ShapingSets kClassTables[kRateClassCount] = {
    // 32 kHz
    {{{0.99531937f, 0.99064064f, -0.99531937f},
      {0.019155502f, 0.9616852f, 0.019155502f},
      {0.5847168f, 0.1694336f, -0.5847168f},
      {0.23316765f, -0.5336609f, -0.23316765f},
      {0.53238106f, -0.06476402f, 0.53238106f},
      {0.08572197f, 0.82855415f, 0.08572197f}},
     {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
     false},
    // 44.1 kHz
    {{{0.9965992f, 0.9932003f, -0.9965992f},
      {0.013973236f, 0.9720497f, 0.013973236f},
      {0.6599083f, 0.3198185f, -0.6599083f},
      {0.4297657f, -0.14046669f, -0.4297657f},
      {0.42182732f, 0.15634346f, 0.42182732f},
      {0.06361771f, 0.8727627f, 0.06361771f}},
     {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
     false},
    // 48 kHz
    {{{0.99687386f, 0.9937496f, -0.99687386f},
      {0.012851715f, 0.97429276f, 0.012851715f},
      {0.67866135f, 0.3573246f, -0.67866135f},
      {0.4678192f, -0.064359665f, -0.4678192f},
      {0.39661598f, 0.20676422f, 0.39661598f},
      {0.05873871f, 0.88251877f, 0.05873871f}},
     {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
     false},
};

inline const ShapingSets& classTable(RateClass rc) noexcept { return kClassTables[index(rc)]; }

}  // namespace shaping

template <class F>
void forEachValue(const ShapingSets& t, F&& f) {
  for (const FirstOrderCoeffs& c : t.stage) forEachValue(c, f);
  forEachValue(t.headphoneCorrection, f);
  f(t.headphoneCorrected ? 1.0f : 0.0f);
}

namespace shaping {

// The mixes as written, once: the network runs on their single-precision roundings below, the designer of
// other rates (virtualizer/network_fit.cpp) fits against these.
namespace exact {
// Mix of the difference shaper: broadband share a of the high-passed input, low band weight b.
inline constexpr double kSpeakerBroadband = 0.5;
inline constexpr double kSpeakerLowBand = 1.41;
inline constexpr double kHeadphoneBroadband = 0.158;
inline constexpr double kHeadphoneLowBand = 1.78;
// Mix of the surround shaper: the 952 Hz low band and the high-passed-then-low-passed top band.
inline constexpr double kSurroundLowBand = 0.34;
inline constexpr double kSurroundTopBand = 0.665;
}  // namespace exact

constexpr float kSpeakerBroadband = static_cast<float>(exact::kSpeakerBroadband);
constexpr float kSpeakerLowBand = static_cast<float>(exact::kSpeakerLowBand);
constexpr float kHeadphoneBroadband = static_cast<float>(exact::kHeadphoneBroadband);
constexpr float kHeadphoneLowBand = static_cast<float>(exact::kHeadphoneLowBand);
constexpr float kSurroundLowBand = static_cast<float>(exact::kSurroundLowBand);
constexpr float kSurroundTopBand = static_cast<float>(exact::kSurroundTopBand);

}  // namespace shaping

/// The bound sets; unset until the first binding.
struct ShapingCoeffs {
  const ShapingSets* sets;
};
/// The sets the coefficients point into; nullptr until the first binding.
inline const void* boundTable(const ShapingCoeffs& c) noexcept { return c.sets; }

namespace shaping {
/// Points the coefficients at the sets.
void derive(const ShapingSets& sets, ShapingCoeffs& coeffs) noexcept;
}  // namespace shaping

using ShaperWords = float[3];      // one shaper instance: word k for its stage k
using CorrectionWords = float[2];  // the headphone difference feed's correction, where sets have one

/// The shapers' state record: three words per shaper instance and the headphone correction's two (at rest
/// where the sets have none).
struct ShapingState {
  ShaperWords difference;    // the difference shaper, F0..F2
  ShaperWords surroundSum;   // the surround shaper on the surround sum, F3..F5
  ShaperWords surroundDiff;  // the surround shaper on the surround difference
  CorrectionWords correction;
};

/// Calls f(word) for every state word; s may be const.
template <class State, class F, IfRecord<State, ShapingState> = 0>
void forEachWord(State& s, F&& f) {
  for (auto& w : s.difference) f(w);
  for (auto& w : s.surroundSum) f(w);
  for (auto& w : s.surroundDiff) f(w);
  for (auto& w : s.correction) f(w);
}
/// Every word from rest.
inline void resetRecord(ShapingState& s) noexcept {
  forEachWord(s, [](float& w) { w = 0.0f; });
}

namespace shaping {

/// Registers the shapers' words in the ring: the difference shaper's (its third word before its second),
/// then the surround sum's and the surround difference's in stage order. The headphone correction's words
/// stay outside the ring (see CorrectionRunner).
template <int Capacity>
void registerWords(FlushRing<Capacity>& ring, ShapingState& s) noexcept {
  registerWord(ring, &s.difference[0]);
  registerWord(ring, &s.difference[2]);
  registerWord(ring, &s.difference[1]);
  for (float& w : s.surroundSum) registerWord(ring, &w);
  for (float& w : s.surroundDiff) registerWord(ring, &w);
}

/// The headphone correction of the difference feed, run sample by sample where the sets have one
/// (corrected: the route's choice from headphoneCorrected); without it, no runner and the feed unchanged.
/// Its words stay outside the virtualizer's flush ring: finish flushes them at every block's end.
template <bool corrected>
struct CorrectionRunner {
  BiquadRunner section;
  CorrectionRunner(const ShapingCoeffs& coeffs, const CorrectionWords& words) noexcept
      : section(coeffs.sets->headphoneCorrection, words) {}
  /// The state words again for the next block (the coefficients kept).
  void load(const ShapingCoeffs& coeffs, const CorrectionWords& words) noexcept {
    section = BiquadRunner(coeffs.sets->headphoneCorrection, words);
  }
  float step(float x) noexcept { return section.step(x); }
  /// The words back, each one that has decayed to the ring's threshold set to zero.
  /// True when a word was flushed (the runner's copy is stale then).
  bool finish(CorrectionWords& words) const noexcept {
    section.store(words);
    bool changed = false;
    for (float& w : words) changed = flushWord(w) || changed;
    return changed;
  }
};
template <>
struct CorrectionRunner<false> {
  CorrectionRunner(const ShapingCoeffs&, const CorrectionWords&) noexcept {}
  void load(const ShapingCoeffs&, const CorrectionWords&) noexcept {}
  float step(float x) noexcept { return x; }
  bool finish(CorrectionWords&) const noexcept { return false; }
};

}  // namespace shaping

}  // namespace orla
