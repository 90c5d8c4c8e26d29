#include "blocks/bass_enhancer.h"
// PLACEHOLDER: bodies arrive with the bass enhancer implementation.
namespace orla::bass {
const SizeTableRow* sizeTable(RateClass) noexcept { static SizeTableRow rows[8]{}; return rows; }
float attackFor(RateClass) noexcept { return 0.0f; }
float releaseFor(RateClass) noexcept { return 0.0f; }
void process(const BassEnhancerSettings&, BassEnhancerState&, int32_t, float*, float*, float*) noexcept {}
void selectSize(BassEnhancerSettings&) noexcept {}
void updateMaxGain(BassEnhancerSettings&) noexcept {}
void defaults(BassEnhancerSettings&) noexcept {}
void copy(BassEnhancerSettings&, const BassEnhancerSettings&) noexcept {}
void initState(BassEnhancerSettings&) noexcept {}
void bind(BassEnhancerSettings& s, BassEnhancerState& st, RateClass) noexcept { s.state = &st; }
}  // namespace orla::bass
