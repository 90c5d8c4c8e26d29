/*
 * Binding keeps only the address, so sets must outlive coeffs.
 */
#include "virtualizer/shaping.h"

namespace orla {

void shaping::derive(const ShapingSets& sets, ShapingCoeffs& coeffs) noexcept { coeffs.sets = &sets; }

}  // namespace orla
