#include "blocks/boosts.h"
// PLACEHOLDER: bodies arrive with the boosts implementation.
namespace orla {
namespace presence {
const BiquadCoeffs& coefficients(RateClass) noexcept { static BiquadCoeffs c{}; return c; }
void process(const PresenceBoostSettings&, PresenceBoostState&, float*, int32_t) noexcept {}
void defaults(PresenceBoostSettings&) noexcept {}
void copy(PresenceBoostSettings&, const PresenceBoostSettings&) noexcept {}
void initState(PresenceBoostSettings&) noexcept {}
void bind(PresenceBoostSettings& s, PresenceBoostState& st, RateClass) noexcept { s.state = &st; }
}  // namespace presence
namespace shelf {
const FirstOrderCoeffs& coefficients(RateClass) noexcept { static FirstOrderCoeffs c{}; return c; }
void process(const ShelfBoostSettings&, ShelfBoostState&, float*, int32_t) noexcept {}
void defaults(ShelfBoostSettings&) noexcept {}
void copy(ShelfBoostSettings&, const ShelfBoostSettings&) noexcept {}
void initState(ShelfBoostSettings&) noexcept {}
void bind(ShelfBoostSettings& s, ShelfBoostState& st, RateClass) noexcept { s.state = &st; }
}  // namespace shelf
}  // namespace orla
