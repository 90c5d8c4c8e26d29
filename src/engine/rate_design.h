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
//    corners and centres in the kilohertz range. The sets the engine combines into one output (the two
//    shapers, each boost with its channel, each mid/side equaliser with the low-cut, the mono band, the
//    cross-feed chain) are then fitted together, so that each combination matches the class's on the
//    compared band (least squares on the complex deviation relative to the wanted response,
//    Levenberg-Marquardt, every step stable). Sets at low frequencies keep their starting designs.
// 3. No corner or centre is placed above 0.45 of the new rate (above the compared band, with poles well
//    away from z = -1); no pole comes closer to the unit circle than 2^-14, nor a pole pair closer to z = 1
//    or z = -1 than floats can hold; each coefficient is rounded to float once, the poles first.
//
// The compared band runs from 20 Hz to 0.8 of the lower of the two Nyquist limits, at most 16 kHz.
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

/// Prepares the design of every set for `rate` (Hz, > 0) from the tables of class rc.
void prepareRateDesign(double rate, RateClass rc, RateDesign& d) noexcept;

// The per-table designers, one per table of RateTables.
void designShaping(const RateDesign& d, ShapingSets& out) noexcept;
void designCrossover(const RateDesign& d, CrossoverSets& out) noexcept;
void designBassEnhancer(const RateDesign& d, bass::RateTable& out) noexcept;
void designPresence(const RateDesign& d, PresenceTable& out) noexcept;
void designShelf(const RateDesign& d, ShelfTable& out) noexcept;
void designSpatial(const RateDesign& d, spatial::RateTable& out) noexcept;
void designLimiter(const RateDesign& d, limiter::RateTable& out) noexcept;

/// Every table for `rate` (Hz, > 0) from the tables of class rc, in the shape of the class tables.
void designRateTables(double rate, RateClass rc, RateTables& out) noexcept;

}  // namespace orla
