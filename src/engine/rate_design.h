// Coefficient sets designed for any sample rate, from the design of the rate class the thresholds pick:
// every set the engine binds, in the coefficient shapes of the class tables, with a response in hertz that
// matches the class's response at its nominal rate. How a set is designed, fitted and rounded is
// blocks/iir_fit.h; the blocks' own designers are in blocks/block_design.h, the network's (its fit groups,
// against its own levels and gains) in virtualizer/network_fit.h. Here the designers are called for every
// table of the list of tables, in its order.
// Designing allocates nothing, takes well under a millisecond and runs at configuration time.
#pragma once

#include "blocks/block_design.h"
#include "blocks/iir_fit.h"
#include "blocks/rate_class.h"
#include "virtualizer/network_fit.h"
#include "virtualizer/rate_tables.h"

namespace orla {

/// The designer of each table type, by type, as designRateTables calls them in the order of the list of
/// tables (virtualizer/rate_tables.h); `done` holds the tables designed before this one. A table in the list
/// without its designer here does not compile.
inline void design(const iir::RateDesign& d, const RateTables&, bass::RateTable& out) noexcept {
  designBassEnhancer(d, out);
}
inline void design(const iir::RateDesign& d, const RateTables&, spatial::RateTable& out) noexcept {
  designSpatial(d, out);
}
inline void design(const iir::RateDesign& d, const RateTables&, PresenceTable& out) noexcept {
  designPresence(d, out);
}
inline void design(const iir::RateDesign& d, const RateTables&, ShelfTable& out) noexcept { designShelf(d, out); }
inline void design(const iir::RateDesign& d, const RateTables&, limiter::RateTable& out) noexcept {
  designLimiter(d, out);
}
inline void design(const iir::RateDesign& d, const RateTables& done, ShapingSets& out) noexcept {
  designShaping(d, done.presence, done.shelf, out);
}
inline void design(const iir::RateDesign& d, const RateTables&, CrossoverSets& out) noexcept {
  designCrossover(d, out);
}

/// Every table for `rate` (Hz, > 0) from the tables of class rc, in the shape of the class tables. Only
/// frequencies up to `passband` reach the output (behind the resamplers, 0.4 of the host's rate; pass
/// `rate` or more where nothing else limits the band): the compared band ends there, so that no fit spends
/// itself on a band no one hears.
void designRateTables(double rate, RateClass rc, double passband, RateTables& out) noexcept;

}  // namespace orla
