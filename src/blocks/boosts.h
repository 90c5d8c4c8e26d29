// Presence and shelf boosts: one level-controlled block that produces only the added signal, in two kinds
// that differ in their filter section and scale. The caller copies a channel into a work buffer, runs the
// block on it and adds the buffer back, so a level of 0 leaves the channel unchanged.
//
// - Presence: a second-order high-pass (biquad section) whose output is scaled by 4 x level.
// - Shelf: a first-order high-pass with +6 dB at high frequencies whose output is scaled by level.
//
// Settings (host side), coefficients (the bound rate table) and state (audio path only) are three records;
// process reads the first two and writes only the third.
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/rate_class.h"

namespace orla {

/// Presence: s^2 / ((s + w1)(s + w2)), corners 414.13 Hz and 2948.80 Hz, by the bilinear transform
/// without prewarping; unity gain at high frequencies.
struct PresenceKind {
  using Section = BiquadCoeffs;
  using Runner = BiquadRunner;
  static constexpr int kWords = 2;
  static constexpr float kScale = 4.0f;
};

/// Shelf: first-order high-pass, corner 723 Hz (prewarped bilinear), gain 10^(6/20) at high frequencies.
struct ShelfKind {
  using Section = FirstOrderCoeffs;
  using Runner = FirstOrderRunner;
  static constexpr int kWords = 1;
  static constexpr float kScale = 1.0f;
};

/// The set of one rate.
template <class Kind>
struct BoostTable {
  typename Kind::Section section;
};

template <class Kind, class F>
void forEachValue(const BoostTable<Kind>& t, F&& f) {
  forEachValue(t.section, f);
}

struct BoostSettings {
  int32_t enabled;
  float level;  // the boost signal is kScale * level * high-pass(x)
};

/// The bound table; unset until the first binding.
template <class Kind>
struct BoostCoeffs {
  const BoostTable<Kind>* table;
};
/// The set the coefficients point into; nullptr until the first binding.
template <class Kind>
const void* boundTable(const BoostCoeffs<Kind>& c) noexcept {
  return c.table;
}

template <class Kind>
struct BoostState {
  float sectionState[Kind::kWords];
  FlushRing<Kind::kWords> flushRing;
};

/// Calls f(word) for every filter memory; state may be const.
template <class Kind, class F>
void forEachWord(BoostState<Kind>& s, F&& f) {
  for (float& w : s.sectionState) f(w);
}
template <class Kind, class F>
void forEachWord(const BoostState<Kind>& s, F&& f) {
  for (const float& w : s.sectionState) f(w);
}

using PresenceTable = BoostTable<PresenceKind>;
using PresenceBoostSettings = BoostSettings;
using PresenceBoostCoeffs = BoostCoeffs<PresenceKind>;
using PresenceBoostState = BoostState<PresenceKind>;

using ShelfTable = BoostTable<ShelfKind>;
using ShelfBoostSettings = BoostSettings;
using ShelfBoostCoeffs = BoostCoeffs<ShelfKind>;
using ShelfBoostState = BoostState<ShelfKind>;

namespace boosts {

/// The default level as written, once: settings hold its single-precision rounding, the designer of other
/// rates (blocks/block_design.cpp) fits against it.
namespace exact {
inline constexpr double kDefaultLevel = 0.4;
}  // namespace exact

/// The tables of the three rate classes (32, 44.1, 48 kHz).
inline constexpr PresenceTable kPresenceClassTables[kRateClassCount] = {
    {{0.745197773f, 1.4728533f, -1.49039555f, -0.507937908f, 0.745197773f}},   // 32 kHz
    {{0.802719057f, 1.59548855f, -1.60543811f, -0.615387559f, 0.802719057f}},  // 44.1 kHz
    {{0.816103458f, 1.62366855f, -1.63220692f, -0.640745401f, 0.816103458f}},  // 48 kHz
};
inline constexpr ShelfTable kShelfClassTables[kRateClassCount] = {
    {{1.86281645f, 0.867239654f, -1.86281645f}},  // 32 kHz
    {{1.89744771f, 0.901953161f, -1.89744771f}},  // 44.1 kHz
    {{1.90504766f, 0.909571111f, -1.90504766f}},  // 48 kHz
};

inline const PresenceTable& presenceClassTable(RateClass rc) noexcept {
  return kPresenceClassTables[index(rc)];
}
inline const ShelfTable& shelfClassTable(RateClass rc) noexcept { return kShelfClassTables[index(rc)]; }

/// enabled 1, level 0.4.
void defaults(BoostSettings& settings) noexcept;
/// Points the coefficients at the table.
template <class Kind>
void derive(const BoostTable<Kind>& table, BoostCoeffs<Kind>& coeffs) noexcept;
/// The section's words from rest; the ring over them.
template <class Kind>
void resetState(BoostState<Kind>& state) noexcept;

/// A bound boost's filter and scale held in registers for a run of samples, for stages that advance it
/// together with other sections: step gives the boost signal of one sample, finish stores the words and
/// takes the block's flush step.
template <class Kind>
struct Runner {
  typename Kind::Runner filter;
  float scale;
  Runner(const BoostSettings& settings, const BoostCoeffs<Kind>& coeffs, const BoostState<Kind>& state) noexcept
      : filter(coeffs.table->section, state.sectionState), scale(settings.level * Kind::kScale) {}
  float step(float x) noexcept { return filter.step(x) * scale; }
  /// True when the flush step changed a word (the runner's copy is stale then).
  bool finish(BoostState<Kind>& state) const noexcept {
    filter.store(state.sectionState);
    return flushStep(state.flushRing);
  }
};

}  // namespace boosts
}  // namespace orla
