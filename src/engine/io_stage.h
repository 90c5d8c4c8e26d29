// The engine's entry for one block: input gating and gain, the virtualizer or the disabled-path down-mix,
// and the output mask with the output gain.
#pragma once

#include <cstdint>

#include "engine/control_block.h"
#include "virtualizer/plane_layout.h"

namespace orla {

/// Input layout codes (the row index of the layout tables).
enum InputLayout : int32_t { kLayoutStereo = 1, kLayoutQuad = 3, kLayout51 = 6, kLayoutStereoNetwork = 8 };
/// Output masks: bit k names output plane k, bit 6 marks headphone output.
enum OutputMask : int32_t { kMaskStereo = 3, kMaskDefault = 47, kMaskSixChannel = 63, kMaskHeadphone = 67 };

/// One flag per input plane for each layout code 0..8 (rows other than 1, 3, 6, 8 are never used).
extern const int32_t channelEnableTable[9][kInputPlaneCount];

void runEngine(float* const* inputPlanes, ControlBlock& cb, float* const* outputPlanes, float* work,
               int32_t n) noexcept;
void disabledDownmix(float* const* outputPlanes, float* const* inputPlanes, const ControlBlock& cb,
                     int32_t n) noexcept;

}  // namespace orla
