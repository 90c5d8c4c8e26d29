// Recovery from a block gone non-finite. A sample beyond the range of a float somewhere in the signal flow
// (a finite input near the top of the float range, a gain set absurdly high) turns a filter memory into an
// infinity or NaN, and a recursive filter keeps it for good. After every block the engine tests what can
// have turned non-finite; when anything has, every block's state goes back to rest, as a fresh binding
// leaves it (settings and coefficients untouched), and the block comes out silent: the next block renders
// exactly as a fresh object would.
#pragma once

#include <cstdint>

#include "engine/control_block.h"
#include "engine/rate_binding.h"

namespace orla {

/// Non-zero when a state word that the block just run can have changed holds an infinity or NaN: the
/// filter memories, bass enhancer envelopes and limiter gain of the stereo path's blocks, or of the
/// network's, and none with processing off (the down-mix runs no filter). Words of blocks that did not run
/// are as the test after their last run left them; the bass enhancers' servo gains are bounded and stay
/// finite.
uint32_t nonFiniteStateFlags(const ControlBlock& cb, const StateBlock& state) noexcept;

/// Every state back to rest and the six output planes of the block (n frames) silent.
void healBlock(StateBlock& state, float* const* planes, int32_t n) noexcept;

}  // namespace orla
