// The blocks' own sets designed for any sample rate from the sets of a rate class (see blocks/iir_fit.h):
// the bass enhancer's, the centre feed's shelf, the spatial processor's and the output limiter's. Each
// starts from its closed-form design at the new rate where it has one; the sets that meet in one output
// are fitted together in the outputs the block forms from them at its default levels.
#pragma once

#include "blocks/bass_enhancer.h"
#include "blocks/boosts.h"
#include "blocks/iir_fit.h"
#include "blocks/output_limiter.h"
#include "blocks/spatial_processor.h"

namespace orla {

void designBassEnhancer(const iir::RateDesign& d, bass::RateTable& out) noexcept;
void designShelf(const iir::RateDesign& d, ShelfTable& out) noexcept;
void designSpatial(const iir::RateDesign& d, spatial::RateTable& out) noexcept;
void designLimiter(const iir::RateDesign& d, limiter::RateTable& out) noexcept;

}  // namespace orla
