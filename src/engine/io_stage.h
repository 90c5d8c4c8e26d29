// The engine's entry for one block: input gating and gain, the virtualizer or the disabled-path down-mix,
// and the output stage with the output gain on the planes the output mode produces.
#pragma once

#include <cstdint>

#include "engine/control_block.h"
#include "engine/rate_binding.h"
#include "virtualizer/multichannel.h"
#include "virtualizer/plane_layout.h"

namespace orla {

/// One block of n frames (1 to 16) in place on the seven planes (by plane index). Unbound, the enabled
/// path renders silence. A block whose output or state has turned non-finite comes out silent with every
/// state back at rest (engine/healing.h).
void runEngine(const ControlBlock& cb, const CoeffBlock& coeffs, StateBlock& state, float* const* planes,
               int32_t n) noexcept;
/// The part of runEngine between its input and output stages: the virtualizer (silence, unbound) or the
/// disabled-path down-mix, on planes already gated and gained. For callers that fuse the input stage with
/// their de-interleave and the output stage with their interleave (tech/process_loop.cpp), doing exactly
/// what runEngine does around it.
void runEngineBody(const ControlBlock& cb, const CoeffBlock& coeffs, StateBlock& state, float* const* planes,
                   int32_t n) noexcept;
/// Block after block of the stream through runEngineBody: the stream's fill does the input stage and its
/// drain the output stage (with the healing). With processing on and the engine bound, the virtualizer
/// runs the whole stream with its settings and coefficients loaded once (runVirtualizerBlocks).
void runEngineBlocks(const ControlBlock& cb, const CoeffBlock& coeffs, StateBlock& state, float* const* planes,
                     BlockStream& stream) noexcept;
/// The stereo down-mix of the disabled path into L and R.
void disabledDownmix(const ControlBlock& cb, float* const* planes, int32_t n) noexcept;

}  // namespace orla
