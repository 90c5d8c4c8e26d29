// The bass-management crossover of the multichannel output: second-order Butterworth low-pass and high-pass
// pairs (bilinear with prewarping) at 80, 120, 160 and 200 Hz. The LFE plane takes the low-pass, the others
// the high-pass; the choice of pair is a setting, the pair in force a coefficient, and the six section
// states live in the virtualizer's state record.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/iir_fit.h"
#include "blocks/lanes.h"
#include "blocks/rate_class.h"
#include "virtualizer/plane_layout.h"

namespace orla {

constexpr int32_t kCrossoverPairCount = 4;

/// The pairs of one rate, for the choices 0..3 (80, 120, 160, 200 Hz).
/// wideState: the sections keep their state words in double precision (sets designed for rates far above
/// the classes'; the class tables keep single-precision words).
struct CrossoverSets {
  BiquadCoeffs lowpass[kCrossoverPairCount];
  BiquadCoeffs highpass[kCrossoverPairCount];
  bool wideState;
};

namespace crossover {

/// The sets of the three rate classes (32, 44.1, 48 kHz). The 80 Hz pair at 32 kHz is the 120 Hz pair at
/// 48 kHz (the same corner relative to the rate).
inline constexpr CrossoverSets kClassTables[kRateClassCount] = {
    // 32 kHz
    {{{6.11479e-05f, 1.9777606f, 0.0001222958f, -0.9780052f, 6.11479e-05f},
      {0.00013681999f, 1.9666433f, 0.00027363998f, -0.9671906f, 0.00013681999f},
      {0.00024188709f, 1.9555291f, 0.00048377417f, -0.9564967f, 0.00024188709f},
      {0.0003758536f, 1.9444188f, 0.0007517072f, -0.9459223f, 0.0003758536f}},
     {{0.9889675f, 1.9778132f, -1.977935f, -0.9780567f, 0.9889675f},
      {0.9834974f, 1.9667225f, -1.9669948f, -0.96726716f, 0.9834974f},
      {0.97805804f, 1.9556345f, -1.9561161f, -0.95659757f, 0.97805804f},
      {0.9726494f, 1.9445505f, -1.9452988f, -0.946047f, 0.9726494f}},
     false},
    // 44.1 kHz
    {{{3.229456e-05f, 1.983862f, 6.458912e-05f, -0.98399127f, 3.229456e-05f},
      {7.23702e-05f, 1.9757941f, 0.0001447404f, -0.9760836f, 7.23702e-05f},
      {0.00012814015f, 1.9677272f, 0.0002562803f, -0.9682398f, 0.00012814015f},
      {0.00019941293f, 1.9596618f, 0.00039882585f, -0.9604596f, 0.00019941293f}},
     {{0.99198234f, 1.9839003f, -1.9839647f, -0.98402894f, 0.99198234f},
      {0.9879978f, 1.9758514f, -1.9759955f, -0.9761396f, 0.9879978f},
      {0.9840294f, 1.9678037f, -1.9680588f, -0.96831393f, 0.9840294f},
      {0.98007727f, 1.9597576f, -1.9601545f, -0.96055144f, 0.98007727f}},
     false},
    // 48 kHz
    {{{2.7277767e-05f, 1.9851732f, 5.4555534e-05f, -0.9852823f, 2.7277767e-05f},
      {6.11479e-05f, 1.9777606f, 0.0001222958f, -0.9780052f, 6.11479e-05f},
      {0.000108305205f, 1.9703488f, 0.00021661041f, -0.97078204f, 0.000108305205f},
      {0.00016860083f, 1.9629382f, 0.00033720167f, -0.9636127f, 0.00016860083f}},
     {{0.9926313f, 1.9852084f, -1.9852626f, -0.98531693f, 0.9926313f},
      {0.9889675f, 1.9778132f, -1.977935f, -0.9780567f, 0.9889675f},
      {0.98531735f, 1.970419f, -1.9706347f, -0.9708503f, 0.98531735f},
      {0.98168087f, 1.963026f, -1.9633617f, -0.9636974f, 0.98168087f}},
     false},
};

inline const CrossoverSets& classTable(RateClass rc) noexcept { return kClassTables[index(rc)]; }

}  // namespace crossover

/// The sets for any rate (see blocks/iir_fit.h): the class's pairs carried over at their resonance, each
/// rounded once; above the classes' rates (kHighestTableRate) with double-precision state words.
void designCrossover(const iir::RateDesign& d, CrossoverSets& out) noexcept;

template <class F>
void forEachValue(const CrossoverSets& t, F&& f) {
  for (const BiquadCoeffs& c : t.lowpass) forEachValue(c, f);
  for (const BiquadCoeffs& c : t.highpass) forEachValue(c, f);
  f(t.wideState ? 1.0f : 0.0f);
}

/// Index of each plane's section state in the crossover state words.
enum CrossoverPlane : int { kXoverLfe = 0, kXoverL, kXoverR, kXoverC, kXoverLs, kXoverRs };

/// The crossover's state words: one section state per plane, in
/// CrossoverPlane order, in single precision (run in the network's lanes, flushed by the virtualizer's
/// ring) or, for sets that keep double-precision words, in double precision (they flush themselves).
using CrossoverWords = float[6][2];
using WideCrossoverWords = double[6][2];

/// The crossover's state record: the words of the sets in force (single or double precision, by their
/// wideState); the others stay at rest.
struct CrossoverState {
  CrossoverWords words;
  WideCrossoverWords wide;
};

/// Calls f(word) for every state word, the single-precision ones first; s may be const.
template <class State, class F, IfRecord<State, CrossoverState> = 0>
void forEachWord(State& s, F&& f) {
  for (auto& pair : s.words) {
    for (auto& w : pair) f(w);
  }
  for (auto& pair : s.wide) {
    for (auto& w : pair) f(w);
  }
}
/// Every word from rest.
inline void resetRecord(CrossoverState& s) noexcept {
  forEachWord(s, [](auto& w) { w = 0; });
}

/// The choice of pair: 0..3 (80, 120, 160, 200 Hz); other values keep the pair in force.
struct CrossoverSettings {
  int32_t choice;
};

/// The bound pair. The pair in force is the last choice in 0..3 made while bound (0, the 80 Hz pair, before
/// any); it carries over to every new binding.
struct CrossoverCoeffs {
  const CrossoverSets* sets;  // unset until the first binding
  int32_t pair;
  const BiquadCoeffs* lowpass;
  const BiquadCoeffs* highpass;
};
/// The sets the coefficients point into; nullptr until the first binding.
inline const void* boundTable(const CrossoverCoeffs& c) noexcept { return c.sets; }

namespace crossover {
/// The 80 Hz pair.
void defaults(CrossoverSettings& settings) noexcept;
/// Unbound, with the 80 Hz pair in force.
void initCoeffs(CrossoverCoeffs& coeffs) noexcept;
/// Points the coefficients at the sets: a choice in 0..3 becomes the pair in force, any other value keeps
/// the pair in force.
void derive(const CrossoverSettings& settings, const CrossoverSets& sets, CrossoverCoeffs& coeffs) noexcept;
}  // namespace crossover

namespace crossover {
/// Registers the single-precision state words in the ring, plane by plane in CrossoverPlane order, each
/// plane's two words in order (the double-precision words flush themselves).
template <int Capacity>
void registerWords(FlushRing<Capacity>& ring, CrossoverWords& words) noexcept {
  for (auto& pair : words) {
    registerWord(ring, &pair[0]);
    registerWord(ring, &pair[1]);
  }
}

/// The sections the network's output-block lanes run for the crossover: the pair in force, or, for sets
/// that keep double-precision words, a pass-through (runWide has run the crossover on the planes then).
inline constexpr BiquadCoeffs kPassThrough{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
inline const BiquadCoeffs* laneHighpass(const CrossoverCoeffs& c) noexcept {
  return c.sets->wideState ? &kPassThrough : c.highpass;
}
inline const BiquadCoeffs* laneLowpass(const CrossoverCoeffs& c) noexcept {
  return c.sets->wideState ? &kPassThrough : c.lowpass;
}

/// The high-pass lanes of the front and surround pairs in the network's output blocks, on L, R, Ls and Rs
/// in that order; the C high-pass and the LFE low-pass run in the lanes beside the presence
/// pair (laneHighpass, laneLowpass). Without the front pair (front false: the front enhancer runs instead)
/// its two lanes run zeros.
struct HighpassLanes {
  BiquadLanes lanes;
  bool front;

  // The lanes' words: none for the front pair's lanes without it.
  struct Words {
    const float* lane[4];
  };
  static Words words(const CrossoverWords& w, bool front) noexcept {
    return {{front ? w[kXoverL] : nullptr, front ? w[kXoverR] : nullptr, w[kXoverLs], w[kXoverRs]}};
  }
  static BiquadLanes make(const CrossoverCoeffs& c, const CrossoverWords& w, bool front) noexcept {
    const BiquadCoeffs* const pair = front ? laneHighpass(c) : nullptr;
    const BiquadCoeffs* const sets[4] = {pair, pair, laneHighpass(c), laneHighpass(c)};
    return BiquadLanes(sets, words(w, front).lane);
  }
  HighpassLanes(const CrossoverCoeffs& c, const CrossoverWords& w, bool front) noexcept
      : lanes(make(c, w, front)), front(front) {}

  /// The state words again for the next block (the coefficients kept).
  void load(const CrossoverWords& w) noexcept { lanes.load(words(w, front).lane); }
  Lanes4 step(Lanes4 x) noexcept { return lanes.step(x); }
  /// The front pair's words back (only where the front pair takes the crossover).
  void storeFront(CrossoverWords& w) const noexcept {
    lanes.store(0, w[kXoverL]);
    lanes.store(1, w[kXoverR]);
  }
  /// The surround pair's words back.
  void storeSurround(CrossoverWords& w) const noexcept {
    lanes.store(2, w[kXoverLs]);
    lanes.store(3, w[kXoverRs]);
  }
};

/// The crossover on the planes for sets that keep double-precision state words: every plane the network's
/// output blocks would run a crossover section on takes it here, between the feeds and the output blocks,
/// from the same plane values (the output blocks' crossover lanes pass their inputs through then). The
/// surround pair always; front: L and R; lfeLowpass: the LFE plane; center: the C plane.
template <bool front, bool lfeLowpass, bool center>
void runWide(const CrossoverCoeffs& xc, WideCrossoverWords& words, float* const* p, int32_t n) noexcept {
  auto run = [n](const BiquadCoeffs& c, double* w, float* plane) {
    WideBiquadRunner section(c, w);
    for (int32_t i = 0; i < n; ++i) plane[i] = section.step(plane[i]);
    section.store(w);
  };
  if constexpr (front) {
    run(*xc.highpass, words[kXoverL], p[kPlaneL]);
    run(*xc.highpass, words[kXoverR], p[kPlaneR]);
  }
  run(*xc.highpass, words[kXoverLs], p[kPlaneLs]);
  run(*xc.highpass, words[kXoverRs], p[kPlaneRs]);
  if constexpr (lfeLowpass) run(*xc.lowpass, words[kXoverLfe], p[kPlaneLfe]);
  if constexpr (center) run(*xc.highpass, words[kXoverC], p[kPlaneC]);
}
}  // namespace crossover

}  // namespace orla
