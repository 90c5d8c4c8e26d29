// The coefficient sets of one sample rate, as one value: the table of every block the virtualizer runs.
// The three rate classes have constant instances, designed for 32, 44.1 and 48 kHz; the engine's binding
// points its coefficient block at one RateTables, whichever instance it is, and the virtualizer derives
// its coefficients from it.
#pragma once

#include "blocks/bass_enhancer.h"
#include "blocks/boosts.h"
#include "blocks/output_limiter.h"
#include "blocks/rate_class.h"
#include "blocks/spatial_processor.h"
#include "virtualizer/crossover.h"
#include "virtualizer/shaping.h"

namespace orla {

struct RateTables {
  bass::RateTable bass;
  spatial::RateTable spatial;
  PresenceTable presence;
  ShelfTable shelf;
  limiter::RateTable limiter;
  ShapingSets shaping;
  CrossoverSets crossover;
};

/// The constant tables of a rate class.
const RateTables& classTables(RateClass rc) noexcept;

}  // namespace orla
