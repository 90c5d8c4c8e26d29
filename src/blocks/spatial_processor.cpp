#include "blocks/spatial_processor.h"
// PLACEHOLDER: bodies arrive with the spatial processor implementation.
namespace orla::spatial {
const AllpassCoeffs kCrossFeedAllpass[3] = {};
const RateSets& rateSets(RateClass) noexcept { static RateSets r{}; return r; }
void process(const SpatialSettings&, SpatialState&, int32_t, float*, float*, float*) noexcept {}
void setSpace(SpatialSettings&, float) noexcept {}
void selectDiff(SpatialSettings&) noexcept {}
void defaults(SpatialSettings&) noexcept {}
void copy(SpatialSettings&, const SpatialSettings&) noexcept {}
void initState(SpatialSettings&) noexcept {}
void bind(SpatialSettings& s, SpatialState& st, RateClass) noexcept { s.state = &st; }
}  // namespace orla::spatial
