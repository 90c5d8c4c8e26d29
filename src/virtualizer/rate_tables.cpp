#include "virtualizer/rate_tables.h"

namespace orla {
namespace {

constexpr RateTables tablesOfClass(RateClass rc) {
  const int k = index(rc);
  return RateTables{bass::kClassTables[k],        spatial::kClassTables[k], boosts::kPresenceClassTables[k],
                    boosts::kShelfClassTables[k], limiter::kClassTables[k], shaping::kClassTables[k],
                    crossover::kClassTables[k]};
}

constexpr RateTables kClassRateTables[kRateClassCount] = {
    tablesOfClass(RateClass::k32000),
    tablesOfClass(RateClass::k44100),
    tablesOfClass(RateClass::k48000),
};

}  // namespace

const RateTables& classTables(RateClass rc) noexcept { return kClassRateTables[index(rc)]; }

}  // namespace orla
