// Coefficient sets designed for any sample rate, from the design of the rate class the thresholds pick:
// every set the engine binds, in the coefficient shapes of the class tables, with a response in hertz that
// matches the class's response at its nominal rate.
//
// 1. Each set starts from its own closed-form design at the new rate where it has one (corner, Q, time
//    constant, with or without prewarping as the class tables were made), or from the class set carried
//    over through its analog prototype: the bilinear transform undone at the nominal rate and redone at the
//    new rate, both prewarped at the set's corner or centre. Where both exist the one nearer the class
//    response on the compared band is taken, the closed form when it is as good. At the nominal rate the
//    starting designs are the class tables, to a unit or two in the last place.
// 2. Bilinear warping differs between the two rates toward either Nyquist limit, most for the sets with
//    corners and centres in the kilohertz range. The sets that meet in one output are then fitted together
//    (least squares, Levenberg-Marquardt, every step stable) so that the outputs the engine forms from them
//    at the default levels match the class's on the compared band: the difference shaper in the network's
//    front outputs with the centre feed and its shelf, the surround shaper in the surround outputs through
//    the front pair's presence boost, each boost on its channel, each mid/side equaliser with the low-cut
//    in both outputs, the mono band from either input, the cross-feed chain. A whole output is matched by
//    its magnitude alone (its phase is free); sums inside it are formed with their phases. Sets at low
//    frequencies keep their starting designs.
// 3. No corner or centre is placed above 0.45 of the new rate (above the compared band, with poles well
//    away from z = -1); no pole comes closer to the unit circle than 2^-14, nor a pole pair closer to z = 1
//    or z = -1 than floats can hold; each coefficient is rounded to float once, the poles first.
//
// The compared band runs from 20 Hz to 0.8 of the lower of the two Nyquist limits, at most 16 kHz (and at
// most the pass band that reaches the output).
// Designing allocates nothing, takes well under a millisecond and runs at configuration time.
#pragma once

#include <cstdint>

#include "blocks/iir_design.h"
#include "blocks/rate_class.h"
#include "virtualizer/rate_tables.h"

namespace orla {

/// Points of the compared band, log-spaced.
constexpr int kMaxBandPoints = 32;

/// The rate, the class it is designed from and the compared band with its frequency grid, shared by the
/// designers of one rate.
struct RateDesign {
  double rate;
  RateClass rateClass;
  double nominal;
  double bandTop;  // top of the compared band in Hz; no band (count 0) below about 100 Hz
  int count;
  double frequency[kMaxBandPoints];
  iir::Complex zInv[kMaxBandPoints];         // z^-1 at `rate`
  iir::Complex zInvNominal[kMaxBandPoints];  // z^-1 at `nominal`
};

/// Prepares the design of every set for `rate` (Hz, > 0) from the tables of class rc, compared up to
/// `passband` at most (see designRateTables).
void prepareRateDesign(double rate, RateClass rc, double passband, RateDesign& d) noexcept;

// The per-table designers, one per table of RateTables.
/// After the boosts: the shapers are fitted in the outputs they share with the centre feed's shelf and the
/// front pair's presence boost.
void designShaping(const RateDesign& d, const PresenceTable& presence, const ShelfTable& shelf,
                   ShapingSets& out) noexcept;
void designCrossover(const RateDesign& d, CrossoverSets& out) noexcept;
void designBassEnhancer(const RateDesign& d, bass::RateTable& out) noexcept;
void designPresence(const RateDesign& d, PresenceTable& out) noexcept;
void designShelf(const RateDesign& d, ShelfTable& out) noexcept;
void designSpatial(const RateDesign& d, spatial::RateTable& out) noexcept;
void designLimiter(const RateDesign& d, limiter::RateTable& out) noexcept;

/// The designer of each table type, by type, as designRateTables calls them in the order of the list of
/// tables (virtualizer/rate_tables.h); `done` holds the tables designed before this one. A table in the list
/// without its designer here does not compile.
inline void design(const RateDesign& d, const RateTables&, bass::RateTable& out) noexcept {
  designBassEnhancer(d, out);
}
inline void design(const RateDesign& d, const RateTables&, spatial::RateTable& out) noexcept {
  designSpatial(d, out);
}
inline void design(const RateDesign& d, const RateTables&, PresenceTable& out) noexcept { designPresence(d, out); }
inline void design(const RateDesign& d, const RateTables&, ShelfTable& out) noexcept { designShelf(d, out); }
inline void design(const RateDesign& d, const RateTables&, limiter::RateTable& out) noexcept {
  designLimiter(d, out);
}
inline void design(const RateDesign& d, const RateTables& done, ShapingSets& out) noexcept {
  designShaping(d, done.presence, done.shelf, out);
}
inline void design(const RateDesign& d, const RateTables&, CrossoverSets& out) noexcept { designCrossover(d, out); }

/// Every table for `rate` (Hz, > 0) from the tables of class rc, in the shape of the class tables. Only
/// frequencies up to `passband` reach the output (behind the resamplers, 0.4 of the host's rate; pass
/// `rate` or more where nothing else limits the band): the compared band ends there, so that no fit spends
/// itself on a band no one hears.
void designRateTables(double rate, RateClass rc, double passband, RateTables& out) noexcept;

}  // namespace orla
