#include "blocks/output_limiter.h"
// PLACEHOLDER: bodies arrive with the limiter implementation.
namespace orla::limiter {
float recoveryFor(RateClass) noexcept { return 0.0f; }
void process(const LimiterSettings&, LimiterState&, int32_t, float*, float*) noexcept {}
void copy(LimiterSettings&, const LimiterSettings&) noexcept {}
void bind(LimiterSettings& s, LimiterState& st, RateClass) noexcept { s.state = &st; }
}  // namespace orla::limiter
