#include "engine/rate_design.h"

namespace orla {

void designRateTables(double rate, RateClass rc, double passband, RateTables& out) noexcept {
  iir::RateDesign d;
  iir::prepareRateDesign(rate, rc, passband, d);
  forEachTable(out, [&d, &out](const char*, auto& table) { design(d, out, table); });
}

}  // namespace orla
