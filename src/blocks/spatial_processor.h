// Spatial processor: rebuilds a stereo pair from its sum and difference in a mid/side, a mono band or a
// cross-feed mode; headphone output always takes the mid/side path with its own difference equaliser.
//
// Settings (host side), coefficients (derived from the settings and the bound rate table) and state
// (audio path only) are three records; process reads the first two and writes only the third.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/rate_class.h"

namespace orla {

/// How the processor rebuilds the pair (headphone output always takes the mid/side path).
enum class SpatialMode : int32_t {
  kMidSide,    // equalised and re-weighted difference over the scaled sum
  kCrossFeed,  // each channel phase-shifted, the other channel crossed in
  kMonoBand,   // three band slices of the difference over the all-passed sum, on both outputs
};

/// The sum all-pass of the mono band mode: y = a x + s; s = b y - x.
struct SumAllpassCoeffs {
  float a, b;
};

namespace spatial {

/// Values as written, once: the processor runs on their single-precision roundings, the designer of other
/// rates (blocks/block_design.cpp) fits against these.
namespace exact {
inline constexpr double kCrossFeedFactor = 2.51;  // scale of the cross component
inline constexpr double kDefaultSpace = 0.8;      // default space level
inline constexpr double kDefaultCenter = 0.5;     // default center level
}  // namespace exact

/// The sets of one rate.
struct RateTable {
  BiquadCoeffs headphoneDiff;  // difference equalisers: shared poles (1 - K)/(1 + K) of K = tan(pi 200/fs)
  BiquadCoeffs speakerDiff;    // and tan(pi 7000/fs), numerators per output
  BiquadCoeffs band[3];        // band-passes at 3556, 5023 and 7603 Hz, -3 dB widths f0/6, f0/3, f0/6,
                               // peak gain sqrt(10) - 1
  AllpassCoeffs diffAllpass;   // difference low-cut: c1 = (1 - K)/(1 + K), K = tan(pi 48/fs); c0 puts the
                               // zero just outside the unit circle (-18.4 dB at 0 Hz)
  SumAllpassCoeffs sumSection; // a = b = (1 - K)/(1 + K), K = tan(pi 5023/fs): 90 degrees at 5023 Hz
  AllpassCoeffs crossFeed[3];  // the cross-feed all-passes: two on the left channel, one on the right
};

/// The tables of the three rate classes (32, 44.1, 48 kHz). The cross-feed sections are the same in all.
inline constexpr RateTable kClassTables[kRateClassCount] = {
    // 32 kHz
    {{-0.780161619f, 1.05997288f, 1.22484255f, -0.0946976542f, -0.561906278f},
     {-1.62673604f, 1.05997288f, 2.55223083f, -0.0946976542f, -1.03367174f},
     {{0.119021058f, 1.44765007f, 0.0f, -0.889911413f, -0.119021058f},
      {0.307636648f, 0.946602583f, 0.0f, -0.7154513f, -0.307636648f},
      {0.240337744f, 0.138432741f, 0.0f, -0.777699471f, -0.240337744f}},
     {-0.998876274f, 0.990619361f},
     {0.300882578f, 0.300882578f},
     {{-0.785430908f, 0.785429001f}, {0.54309845f, -0.543100357f}, {-0.469726562f, 0.469724655f}}},
    // 44.1 kHz
    {{-0.867702544f, 1.26676118f, 1.48961961f, -0.28657338f, -0.688897192f},
     {-1.79940021f, 1.26676118f, 3.06211901f, -0.28657338f, -1.3245312f},
     {{0.0876438394f, 1.67787313f, 0.0f, -0.918933749f, -0.0876438394f},
      {0.231405243f, 1.34779882f, 0.0f, -0.785961568f, -0.231405243f},
      {0.179475933f, 0.859161615f, 0.0f, -0.833993614f, -0.179475933f}},
     {-0.999184489f, 0.993184447f},
     {0.455683231f, 0.455683231f},
     {{-0.785430908f, 0.785429001f}, {0.54309845f, -0.543100357f}, {-0.469726562f, 0.469724655f}}},
    // 48 kHz
    {{-0.887783647f, 1.31361115f, 1.54899025f, -0.330681711f, -0.718936026f},
     {-1.83879018f, 1.31361115f, 3.17756891f, -0.330681711f, -1.39205432f},
     {{0.0807816312f, 1.72044361f, 0.0f, -0.925280988f, -0.0807816312f},
      {0.214324757f, 1.42612374f, 0.0f, -0.801760197f, -0.214324757f},
      {0.165947989f, 1.00507116f, 0.0f, -0.846506298f, -0.165947989f}},
     {-0.99925071f, 0.993736446f},
     {0.49127537f, 0.49127537f},
     {{-0.785430908f, 0.785429001f}, {0.54309845f, -0.543100357f}, {-0.469726562f, 0.469724655f}}},
};

template <class F>
void forEachValue(const RateTable& t, F&& f) {
  forEachValue(t.headphoneDiff, f);
  forEachValue(t.speakerDiff, f);
  for (const BiquadCoeffs& c : t.band) forEachValue(c, f);
  forEachValue(t.diffAllpass, f);
  f(t.sumSection.a), f(t.sumSection.b);
  for (const AllpassCoeffs& c : t.crossFeed) forEachValue(c, f);
}

inline const RateTable& classTable(RateClass rc) noexcept { return kClassTables[index(rc)]; }

}  // namespace spatial

struct SpatialSettings {
  int32_t enabled;
  float spaceLevel;   // level of the spatial (difference or cross) component
  float centerLevel;  // sum level in the mid/side mode
  SpatialMode mode;
  int32_t headphone;  // 1 exactly when the output mode is the headphone mode
};

/// Derived from the settings and the bound table; the table is unset until the first binding.
struct SpatialCoeffs {
  const spatial::RateTable* table;
  const BiquadCoeffs* diff;  // the headphone or the speaker difference equaliser
  float crossGain;           // 1 - 0.63 space + 0.158 space^2
};
/// The set the coefficients point into; nullptr until the first binding.
inline const void* boundTable(const SpatialCoeffs& c) noexcept { return c.table; }

struct SpatialState {
  float diffBiquadState[2];
  float diffAllpassState;
  float sumSectionState;
  float sharedState[6];  // mono band: three biquad states; cross-feed: words 0, 2, 4
  FlushRing<10> flushRing;
};

/// Calls f(word) for every filter memory; state may be const.
template <class State, class F, IfRecord<State, SpatialState> = 0>
void forEachWord(State& s, F&& f) {
  for (auto& w : s.diffBiquadState) f(w);
  f(s.diffAllpassState);
  f(s.sumSectionState);
  for (auto& w : s.sharedState) f(w);
}

namespace spatial {

// The three ways of rebuilding the pair, each held in registers for a run of samples, for stages that run
// the processor in one pass with other blocks: step rewrites one sample pair as process does, finish
// stores the words and takes process's flush step, load takes the words again for the next run. Bound
// coefficients only.

/// Both outputs are centerLevel * (L + R) plus or minus spaceLevel times the equalised difference.
struct MidSideRunner {
  BiquadRunner diffEq;
  AllpassRunner lowCut;
  float space, center;
  MidSideRunner(const SpatialSettings& settings, const SpatialCoeffs& coeffs, const SpatialState& state) noexcept
      : diffEq(*coeffs.diff, state.diffBiquadState),
        lowCut(coeffs.table->diffAllpass, &state.diffAllpassState),
        space(settings.spaceLevel),
        center(settings.centerLevel) {}
  /// The state words again (the coefficients and levels kept), for the next run of samples.
  void load(const SpatialState& state) noexcept {
    diffEq.s0 = state.diffBiquadState[0];
    diffEq.s1 = state.diffBiquadState[1];
    lowCut.s = state.diffAllpassState;
  }
  void step(float& l, float& r) noexcept {
    const float diff = lowCut.step(diffEq.step(l - r));
    const float sum = r + l;
    const float a = space * diff;
    const float b = center * sum;
    l = b + a;
    r = b - a;
  }
  void finish(SpatialState& state) const noexcept {
    diffEq.store(state.diffBiquadState);
    lowCut.store(&state.diffAllpassState);
    flushStep(state.flushRing);
  }
};

/// Three band slices of the difference over the all-passed sum, the same signal on both outputs.
struct MonoBandRunner {
  float a, b, s;  // the sign-inverted first-order all-pass (a - z^-1) / (1 - b z^-1) on the sum
  BiquadRunner band0, band1, band2;
  float space;
  MonoBandRunner(const SpatialSettings& settings, const SpatialCoeffs& coeffs, const SpatialState& state) noexcept
      : a(coeffs.table->sumSection.a),
        b(coeffs.table->sumSection.b),
        s(state.sumSectionState),
        band0(coeffs.table->band[0], &state.sharedState[0]),
        band1(coeffs.table->band[1], &state.sharedState[2]),
        band2(coeffs.table->band[2], &state.sharedState[4]),
        space(settings.spaceLevel) {}
  /// The state words again (the coefficients and levels kept), for the next run of samples.
  void load(const SpatialState& state) noexcept {
    s = state.sumSectionState;
    band0.s0 = state.sharedState[0];
    band0.s1 = state.sharedState[1];
    band1.s0 = state.sharedState[2];
    band1.s1 = state.sharedState[3];
    band2.s0 = state.sharedState[4];
    band2.s1 = state.sharedState[5];
  }
  void step(float& l, float& r) noexcept {
    const float x = l + r;
    const float d = l - r;
    const float y = a * x + s;
    s = b * y - x;
    const float s2 = band0.step(d);
    const float s3 = band1.step(d);
    const float s4 = band2.step(d);
    const float v = ((s4 + s3) + s2) * space + y;
    r = v;
    l = v;
  }
  void finish(SpatialState& state) const noexcept {
    state.sumSectionState = s;
    band0.store(&state.sharedState[0]);
    band1.store(&state.sharedState[2]);
    band2.store(&state.sharedState[4]);
    flushStep(state.flushRing);
  }
};

/// Each channel phase-shifted, then the scaled other channel taken away and its own share raised alike.
struct CrossFeedRunner {
  AllpassRunner left0, left1, right;
  float gain, space;
  CrossFeedRunner(const SpatialSettings& settings, const SpatialCoeffs& coeffs, const SpatialState& state) noexcept
      : left0(coeffs.table->crossFeed[0], &state.sharedState[0]),
        left1(coeffs.table->crossFeed[1], &state.sharedState[2]),
        right(coeffs.table->crossFeed[2], &state.sharedState[4]),
        gain(coeffs.crossGain),
        space(settings.spaceLevel) {}
  /// The state words again (the coefficients and levels kept), for the next run of samples.
  void load(const SpatialState& state) noexcept {
    left0.s = state.sharedState[0];
    left1.s = state.sharedState[2];
    right.s = state.sharedState[4];
  }
  void step(float& l, float& r) noexcept {
    const float a = gain * left1.step(left0.step(l));
    const float b = gain * right.step(r);
    const float e = (a - b) * space * kCrossFeedFactor;
    l = a + e;
    r = b - e;
  }
  void finish(SpatialState& state) const noexcept {
    left0.store(&state.sharedState[0]);
    left1.store(&state.sharedState[2]);
    right.store(&state.sharedState[4]);
    flushStep(state.flushRing);
  }
  static constexpr float kCrossFeedFactor = static_cast<float>(exact::kCrossFeedFactor);
};

/// The way a bound processor rebuilds the pair with these settings (headphone output always mid/side).
inline SpatialMode effectiveMode(const SpatialSettings& settings) noexcept {
  if (settings.mode == SpatialMode::kMidSide || settings.headphone != 0) return SpatialMode::kMidSide;
  return settings.mode == SpatialMode::kMonoBand ? SpatialMode::kMonoBand : SpatialMode::kCrossFeed;
}

/// enabled 1, space 0.8, center 0.5, the mid/side mode, speaker output.
void defaults(SpatialSettings& settings) noexcept;
/// Points the coefficients at the table, selects the difference equaliser for the output and computes the
/// cross gain from the space level.
void derive(const SpatialSettings& settings, const RateTable& table, SpatialCoeffs& coeffs) noexcept;
/// Every filter word from rest; the ring over the ten words.
void resetState(SpatialState& state) noexcept;

}  // namespace spatial
}  // namespace orla
