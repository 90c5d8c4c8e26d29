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

// Mix of the difference shaper: broadband share a of the high-passed input, low band weight b.
constexpr float kSpeakerBroadband = 0.5f;
constexpr float kSpeakerLowBand = 1.41f;
constexpr float kHeadphoneBroadband = 0.158f;
constexpr float kHeadphoneLowBand = 1.78f;

// Mix of the surround shaper: the 952 Hz low band and the high-passed-then-low-passed top band.
constexpr float kSurroundLowBand = 0.34f;
constexpr float kSurroundTopBand = 0.665f;

}  // namespace shaping

/// The bound sets; unset until the first binding.
struct ShapingCoeffs {
  const ShapingSets* sets;
};

namespace shaping {
/// Points the coefficients at the sets.
void derive(const ShapingSets& sets, ShapingCoeffs& coeffs) noexcept;
}  // namespace shaping

}  // namespace orla
