#include "engine/io_stage.h"

#include "blocks/buffer_ops.h"
#include "virtualizer/multichannel.h"

namespace orla {

namespace {

constexpr float kDownmixShare = 0.71f;  // share of C, Ls/Rs and LFE in the disabled-path down-mix

}  // namespace

void runEngine(float* const* inputPlanes, ControlBlock& cb, float* const* outputPlanes, float* work,
               int32_t n) noexcept {
  const bool enabled = cb.processingEnabled != 0;
  const LayoutRow& row = layoutRow(cb.inputLayout);

  for (int i = 0; i < kInputPlaneCount; ++i) {
    if (row.carries[i] == 0) {
      clearRun(inputPlanes[i], n);
    } else if (enabled) {
      scaleRun(inputPlanes[i], cb.inputGain, n);
    }
  }

  if (enabled) {
    if (cb.stateBlock != nullptr) {
      runVirtualizer(cb, inputPlanes, outputPlanes, work, n);
    } else {
      // Unbound: there is no filter state to run on, so the block comes out silent.
      for (int k = 0; k < kOutputPlaneCount; ++k) clearRun(outputPlanes[k], n);
    }
  } else {
    disabledDownmix(outputPlanes, inputPlanes, cb, n);
  }

  const int32_t produced = producedPlaneBits(cb.outputMode);
  for (int k = 0; k < kOutputPlaneCount; ++k) {
    if (enabled && (produced & (1 << k)) != 0) {
      scaleRun(outputPlanes[k], cb.outputGain, n);
    } else if (k >= kPlaneLs) {
      clearRun(outputPlanes[k], n);
    }
  }
}

void disabledDownmix(float* const* outputPlanes, float* const* inputPlanes, const ControlBlock& cb,
                     int32_t n) noexcept {
  const float g = cb.bypassGain;
  const float c = kDownmixShare;
  const InputLayout layout = cb.inputLayout;
  float* l = outputPlanes[kPlaneL];
  float* r = outputPlanes[kPlaneR];

  for (int32_t i = 0; i < n; ++i) {
    l[i] = l[i] * g;
    r[i] = r[i] * g;
  }
  if (layout == InputLayout::kFivePointOne) {
    const float* center = inputPlanes[kPlaneC];
    for (int32_t i = 0; i < n; ++i) {
      const float t = (center[i] * g) * c;
      l[i] = l[i] + t;
      r[i] = r[i] + t;
    }
  }
  if (layout == InputLayout::kQuad || layout == InputLayout::kFivePointOne) {
    const float* ls = inputPlanes[kPlaneLs];
    const float* rs = inputPlanes[kPlaneRs];
    for (int32_t i = 0; i < n; ++i) {
      l[i] = l[i] + (ls[i] * g) * c;
      r[i] = r[i] + (rs[i] * g) * c;
    }
  }
  if (layout != InputLayout::kStereoNetwork) {
    const float* lfe = inputPlanes[kPlaneLfe];
    for (int32_t i = 0; i < n; ++i) {
      const float t = (lfe[i] * g) * c;
      l[i] = l[i] + t;
      r[i] = r[i] + t;
    }
  }
}

}  // namespace orla
