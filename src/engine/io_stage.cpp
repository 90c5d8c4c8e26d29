#include "engine/io_stage.h"

#include "blocks/buffer_ops.h"
#include "virtualizer/multichannel.h"

namespace orla {

// Flags per input plane L, R, Ls, Rs, C, LFE, Cs. Every layout carries LFE and none carries Cs.
const int32_t channelEnableTable[9][kInputPlaneCount] = {
    {0, 0, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 1, 0},  // 1: stereo
    {0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 1, 0},  // 3: quadraphonic
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 1, 1, 0},  // 6: 5.1
    {0, 0, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 1, 0},  // 8: stereo through the network
};

namespace {

constexpr float kDownmixShare = 0.71f;  // share of C, Ls/Rs and LFE in the disabled-path down-mix

}  // namespace

void runEngine(float* const* inputPlanes, ControlBlock& cb, float* const* outputPlanes, float* work,
               int32_t n) noexcept {
  const bool enabled = cb.processingEnabled != 0;
  // A layout code outside the table carries nothing.
  const int32_t layout = cb.inputLayout;
  const bool knownLayout = layout >= 0 && layout < 9;

  for (int i = 0; i < kInputPlaneCount; ++i) {
    if (!knownLayout || channelEnableTable[layout][i] == 0) {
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

  for (int k = 0; k < kOutputPlaneCount; ++k) {
    if (enabled && (cb.outputMask & (1 << k)) != 0) {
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
  const int32_t layout = cb.inputLayout;
  float* l = outputPlanes[kPlaneL];
  float* r = outputPlanes[kPlaneR];

  for (int32_t i = 0; i < n; ++i) {
    l[i] = l[i] * g;
    r[i] = r[i] * g;
  }
  if (layout == kLayout51) {
    const float* center = inputPlanes[kPlaneC];
    for (int32_t i = 0; i < n; ++i) {
      const float t = (center[i] * g) * c;
      l[i] = l[i] + t;
      r[i] = r[i] + t;
    }
  }
  if (layout == kLayoutQuad || layout == kLayout51) {
    const float* ls = inputPlanes[kPlaneLs];
    const float* rs = inputPlanes[kPlaneRs];
    for (int32_t i = 0; i < n; ++i) {
      l[i] = l[i] + (ls[i] * g) * c;
      r[i] = r[i] + (rs[i] * g) * c;
    }
  }
  if (layout != kLayoutStereoNetwork) {
    const float* lfe = inputPlanes[kPlaneLfe];
    for (int32_t i = 0; i < n; ++i) {
      const float t = (lfe[i] * g) * c;
      l[i] = l[i] + t;
      r[i] = r[i] + t;
    }
  }
}

}  // namespace orla
