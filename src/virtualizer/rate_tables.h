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

// The one list of the engine's tables: the member of RateTables, its type, and the block's class tables
// (one per rate class). RateTables, the class instances, the design at any rate (engine/rate_design.h,
// which needs a design(RateDesign, RateTables, Type&) for each type) and the test that walks every table
// at every designed rate (tests/engine/rate_tables_test.cpp, through the forEachValue beside each type)
// are all made from it. A table is designed in list order: a later one may read the earlier ones (the
// shapers read the boosts).
#define ORLA_RATE_TABLES(X)                               \
  X(bass, bass::RateTable, bass::kClassTables)            \
  X(spatial, spatial::RateTable, spatial::kClassTables)   \
  X(presence, PresenceTable, boosts::kPresenceClassTables) \
  X(shelf, ShelfTable, boosts::kShelfClassTables)         \
  X(limiter, limiter::RateTable, limiter::kClassTables)   \
  X(shaping, ShapingSets, shaping::kClassTables)          \
  X(crossover, CrossoverSets, crossover::kClassTables)

struct RateTables {
#define ORLA_RATE_TABLE_MEMBER(name, Type, classTables) Type name;
  ORLA_RATE_TABLES(ORLA_RATE_TABLE_MEMBER)
#undef ORLA_RATE_TABLE_MEMBER
};

/// Calls f(name, table) for every table of t in list order; t may be const.
template <class Tables, class F>
void forEachTable(Tables& t, F&& f) {
#define ORLA_RATE_TABLE_VISIT(name, Type, classTables) f(#name, t.name);
  ORLA_RATE_TABLES(ORLA_RATE_TABLE_VISIT)
#undef ORLA_RATE_TABLE_VISIT
}

/// The constant tables of a rate class.
const RateTables& classTables(RateClass rc) noexcept;

}  // namespace orla
