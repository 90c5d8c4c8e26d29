// The caller's side of a run of engine blocks, for the stages that render a whole call as a stream of
// blocks with their settings and coefficients loaded once.
#pragma once

#include <cstdint>

namespace orla {

/// The caller's side of a run of blocks: fill puts the next block on the planes and returns its length
/// (0 to 16), or -1 when there is none; drain takes the block's n frames off the planes once it is
/// rendered, and may put every state back at rest (engine/healing.h) before the next fill.
struct BlockStream {
  virtual int32_t fill(float* const* planes) noexcept = 0;
  virtual void drain(float* const* planes, int32_t n) noexcept = 0;

 protected:
  ~BlockStream() = default;
};

}  // namespace orla
