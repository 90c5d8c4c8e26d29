#include "engine/io_stage.h"

#include "blocks/buffer_ops.h"
#include "blocks/finite.h"
#include "engine/healing.h"
#include "virtualizer/layouts.h"
#include "virtualizer/multichannel.h"

namespace orla {

namespace {

constexpr float kDownmixShare = 0.71f;  // share of C, Ls/Rs and LFE in the disabled-path down-mix

static_assert(kBlockFrames == kFullRunFloats, "a full block is tested by the vector form of the test");

}  // namespace

void runEngine(const ControlBlock& cb, const CoeffBlock& coeffs, StateBlock& state, float* const* planes,
               int32_t n) noexcept {
  const bool enabled = cb.processingEnabled != 0;
  const LayoutRow& row = layoutRow(cb.inputLayout);

  for (int i = 0; i < kInputPlaneCount; ++i) {
    if (row.carries[i] == 0) {
      clearRun(planes[i], n);
    } else if (enabled) {
      scaleRun(planes[i], cb.inputGain, n);
    }
  }

  runEngineBody(cb, coeffs, state, planes, n);

  // Output stage. The planes that carry signal are tested on the way (a silenced plane cannot be
  // non-finite), then the state words.
  const int32_t produced = producedPlaneBits(cb.outputMode);
  uint32_t nonFinite = 0;
  for (int k = 0; k < kOutputPlaneCount; ++k) {
    if (enabled && (produced & (1 << k)) != 0) {
      scaleRun(planes[k], cb.outputGain, n);
      nonFinite |= nonFiniteFlags(planes[k], n);
    } else if (k >= kPlaneLs) {
      clearRun(planes[k], n);
    } else {
      nonFinite |= nonFiniteFlags(planes[k], n);
    }
  }
  if ((nonFinite | nonFiniteStateFlags(cb, state)) != 0) healBlock(state, planes, n);
}

void runEngineBody(const ControlBlock& cb, const CoeffBlock& coeffs, StateBlock& state, float* const* planes,
                   int32_t n) noexcept {
  if (cb.processingEnabled != 0) {
    if (isBound(coeffs)) {
      runVirtualizer(cb, coeffs, state, planes, n);
    } else {
      // Unbound: there is no filter state to run on, so the block comes out silent.
      for (int k = 0; k < kOutputPlaneCount; ++k) clearRun(planes[k], n);
    }
  } else {
    disabledDownmix(cb, planes, n);
  }
}

void runEngineBlocks(const ControlBlock& cb, const CoeffBlock& coeffs, StateBlock& state, float* const* planes,
                     BlockStream& stream) noexcept {
  if (cb.processingEnabled != 0 && isBound(coeffs)) {
    runVirtualizerBlocks(cb, coeffs, state, planes, stream);
    return;
  }
  for (int32_t n; (n = stream.fill(planes)) >= 0;) {
    runEngineBody(cb, coeffs, state, planes, n);
    stream.drain(planes, n);
  }
}

void disabledDownmix(const ControlBlock& cb, float* const* planes, int32_t n) noexcept {
  const float g = cb.bypassGain;
  const float c = kDownmixShare;
  const InputLayout layout = cb.inputLayout;
  float* l = planes[kPlaneL];
  float* r = planes[kPlaneR];

  for (int32_t i = 0; i < n; ++i) {
    l[i] = l[i] * g;
    r[i] = r[i] * g;
  }
  if (layout == InputLayout::kFivePointOne) {
    const float* center = planes[kPlaneC];
    for (int32_t i = 0; i < n; ++i) {
      const float t = (center[i] * g) * c;
      l[i] = l[i] + t;
      r[i] = r[i] + t;
    }
  }
  if (layout == InputLayout::kQuad || layout == InputLayout::kFivePointOne) {
    const float* ls = planes[kPlaneLs];
    const float* rs = planes[kPlaneRs];
    for (int32_t i = 0; i < n; ++i) {
      l[i] = l[i] + (ls[i] * g) * c;
      r[i] = r[i] + (rs[i] * g) * c;
    }
  }
  if (layout != InputLayout::kStereoNetwork) {
    const float* lfe = planes[kPlaneLfe];
    for (int32_t i = 0; i < n; ++i) {
      const float t = (lfe[i] * g) * c;
      l[i] = l[i] + t;
      r[i] = r[i] + t;
    }
  }
}

}  // namespace orla
