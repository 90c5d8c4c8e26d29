#include "virtualizer/rate_tables.h"

namespace orla {
namespace {

constexpr RateTables tablesOfClass(RateClass rc) {
  const int k = index(rc);
#define ORLA_RATE_TABLE_OF_CLASS(name, Type, classTables) classTables[k],
  return RateTables{ORLA_RATE_TABLES(ORLA_RATE_TABLE_OF_CLASS)};
#undef ORLA_RATE_TABLE_OF_CLASS
}

constexpr RateTables kClassRateTables[kRateClassCount] = {
    tablesOfClass(RateClass::k32000),
    tablesOfClass(RateClass::k44100),
    tablesOfClass(RateClass::k48000),
};

}  // namespace

const RateTables& classTables(RateClass rc) noexcept { return kClassRateTables[index(rc)]; }

}  // namespace orla
