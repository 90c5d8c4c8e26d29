#include "engine/healing.h"

#include "blocks/buffer_ops.h"
#include "blocks/finite.h"
#include "virtualizer/plane_layout.h"

namespace orla {
namespace {

// The state words of every record the branch runs, by the one list of the virtualizer's state: a record
// that did not run this block cannot have changed (its words are caught when its branch runs).
// Everything inlined into one straight run of loads and ORs, masked once at the end.
[[gnu::flatten]] uint32_t branchFlags(const StateBlock& state, uint32_t branch) noexcept {
  uint32_t carries = 0;
  forEachRecord(static_cast<const VirtualizerState&>(state),
                [&carries, branch](const char*, uint32_t branches, const auto& record) {
                  if ((branches & branch) != 0) forEachWord(record, [&carries](auto w) { carries |= nonFiniteCarry(w); });
                });
  return carries & kNonFiniteBit;
}

}  // namespace

uint32_t nonFiniteStateFlags(const ControlBlock& cb, const StateBlock& state) noexcept {
  if (cb.processingEnabled == 0) return 0;
  return branchFlags(state, usesStereoPath(cb) ? kStereoPathBranch : kNetworkBranch);
}

void healBlock(StateBlock& state, float* const* planes, int32_t n) noexcept {
  // Both steps are needed: clearing the planes alone would leave the bad value circulating in a
  // recursive filter, and resetting the state alone would still put out the bad samples.
  resetStateBlock(state);
  for (int k = 0; k < kOutputPlaneCount; ++k) clearRun(planes[k], n);
}

}  // namespace orla
