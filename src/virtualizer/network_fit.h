// The network's sets designed for any sample rate from the sets of a rate class (see blocks/iir_fit.h),
// fitted in the outputs the network forms from them at its default levels and gains (read from
// network::exact, layout_gains, shaping::exact, boosts::exact and spatial::exact, where they are defined):
// the difference shaper in the front outputs with the centre feed and its shelf, the surround shaper in the
// surround outputs through the front pair's presence boost, each presence boost on its channel. The
// crossover's designer is beside its tables (virtualizer/crossover.h).
#pragma once

#include "blocks/boosts.h"
#include "blocks/iir_fit.h"
#include "virtualizer/shaping.h"

namespace orla {

/// After the boosts: the shapers are fitted in the outputs they share with the centre feed's shelf and the
/// front pair's presence boost.
void designShaping(const iir::RateDesign& d, const PresenceTable& presence, const ShelfTable& shelf,
                   ShapingSets& out) noexcept;
void designPresence(const iir::RateDesign& d, PresenceTable& out) noexcept;

}  // namespace orla
