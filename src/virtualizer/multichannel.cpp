#include "virtualizer/multichannel.h"

#include "blocks/buffer_ops.h"
#include "engine/io_stage.h"
#include "engine/rate_binding.h"
#include "virtualizer/shaping.h"
#include "virtualizer/stereo_path.h"

namespace orla {

namespace {

constexpr float kFrontDirect = 0.126f;        // direct part of L and R in the front outputs
constexpr float kSurroundDirect = 0.251f;     // direct part of Ls and Rs in the surround feeds
constexpr float kCenterFromSum = 0.1f;        // front sum into the center feed with a center input
constexpr float kCenterToFront = 0.71f;       // center feed into the front pair when C is produced
constexpr float kLfeMix = 0.5f;               // LFE plane mix, and the halving before the LFE enhancer
constexpr float kSynthStereoSurround = 0.355f;  // surround difference gain, synthesized surrounds to stereo

// The virtual-surround network on the planes L, R, Ls, Rs, C and LFE of one block.
void runNetwork(ControlBlock& cb, StateBlock& sb, float* const* p, float* work, int32_t n) noexcept {
  const LayoutRow& row = layoutRow(cb.inputLayout);
  const OutputMode mode = cb.outputMode;
  const bool stereoOut = isStereo(mode);
  const bool multiOut = isMultichannel(mode);

  float* l = p[kPlaneL];
  float* r = p[kPlaneR];
  float* ls = p[kPlaneLs];
  float* rs = p[kPlaneRs];
  float* c = p[kPlaneC];
  float* lfe = p[kPlaneLfe];
  float* w0 = work;
  float* w1 = work + 1 * n;
  float* w2 = work + 2 * n;
  float* w3 = work + 3 * n;
  float* w4 = work + 4 * n;

  float g = row.surroundDiffGain;  // a working copy: the table is never changed

  // 1. Front sum and difference.
  for (int32_t i = 0; i < n; ++i) {
    w1[i] = l[i] + r[i];
    w2[i] = l[i] - r[i];
  }
  // 2. Layouts without surround channels make them from the unscaled front difference.
  if (row.synthSurrounds) {
    for (int32_t i = 0; i < n; ++i) {
      ls[i] = w2[i];
      rs[i] = -w2[i];
    }
    if (stereoOut) g = kSynthStereoSurround;
  }
  // 3, 4. Difference feed.
  scaleRun(w2, row.diffGain, n);
  differenceShaper(cb, sb, w2, w0, n);

  // 5. Center feed, from C or from the front sum.
  const float* centerSource = row.hasCenter ? c : w1;
  for (int32_t i = 0; i < n; ++i) w3[i] = centerSource[i] * row.centerGain;
  // 6. Center shelf boost.
  if (cb.centerShelf.enabled != 0) {
    copyRun(w0, w3, n);
    shelf::process(cb.centerShelf, sb.centerShelf, w0, n);
    for (int32_t i = 0; i < n; ++i) w3[i] = w0[i] + w3[i];
  }
  // 7. The center output, and its share in the front pair.
  if (producesCenter(mode)) {
    copyRun(c, w3, n);
    scaleRun(w3, kCenterToFront, n);
  }
  // 8. With a center input the front sum joins the center feed.
  if (row.hasCenter) {
    for (int32_t i = 0; i < n; ++i) w3[i] = w1[i] * kCenterFromSum + w3[i];
  }
  // 9. Stereo output carries the LFE input in the center feed.
  if (stereoOut) {
    for (int32_t i = 0; i < n; ++i) w3[i] = lfe[i] + w3[i];
  }

  // 10, 11. Surround difference feed.
  for (int32_t i = 0; i < n; ++i) w4[i] = ls[i] - rs[i];
  surroundShaper(sb, sb.surroundDiffShaping, w4, w0, n);
  scaleRun(w4, g, n);
  // 12. Surround sum feed; silent for synthesized surrounds (its shaper memories are kept).
  if (row.synthSurrounds) {
    for (int32_t i = 0; i < n; ++i) w1[i] = 0.0f;
  } else {
    for (int32_t i = 0; i < n; ++i) w1[i] = rs[i] + ls[i];
    surroundShaper(sb, sb.surroundSumShaping, w1, w0, n);
    scaleRun(w1, row.surroundSumGain, n);
  }

  // 13. Front pair: direct part, center feed, difference feed in opposite polarity.
  for (int32_t i = 0; i < n; ++i) {
    l[i] = (l[i] * kFrontDirect + w3[i]) + w2[i];
    r[i] = (r[i] * kFrontDirect - w2[i]) + w3[i];
  }
  // 14. Surround feeds, raised by the surround level.
  const float v = cb.surroundLevel;
  for (int32_t i = 0; i < n; ++i) {
    const float a = (ls[i] * kSurroundDirect + w1[i]) + w4[i];
    ls[i] = a + a * v;
    const float b = (rs[i] * kSurroundDirect - w4[i]) + w1[i];
    rs[i] = b + b * v;
  }
  // 15. Stereo output folds the surround feeds into the front pair.
  if (stereoOut) {
    for (int32_t i = 0; i < n; ++i) {
      l[i] = ls[i] + l[i];
      r[i] = rs[i] + r[i];
    }
  }
  // 16. LFE plane mix.
  if (multiOut) {
    for (int32_t i = 0; i < n; ++i) lfe[i] = ((w1[i] + lfe[i]) + w3[i]) * kLfeMix;
  }

  // 17. Front pair: the stereo bass enhancer takes the low band out of both channels and adds its bass
  //     signal back, so the crossover high-pass runs only without it.
  if (cb.stereoPath.bass.enabled != 0) {
    BassEnhancerState& bs = sb.stereoPath.bass;
    bs.envelopeScale = 0.0f;
    bass::process(cb.stereoPath.bass, bs, n, l, r, work);
    for (int32_t i = 0; i < n; ++i) {
      l[i] = l[i] + w0[i];
      r[i] = w0[i] + r[i];
    }
  } else if (multiOut) {
    biquadSection(*sb.crossoverHighpass, sb.crossoverState[kXoverL], l, l, n);
    biquadSection(*sb.crossoverHighpass, sb.crossoverState[kXoverR], r, r, n);
  }
  // 18. Front presence pair.
  if (cb.stereoPath.leftPresence.enabled != 0) {
    copyRun(w0, l, n);
    presence::process(cb.stereoPath.leftPresence, sb.stereoPath.leftPresence, l, n);
    addRuns(l, l, w0, n);
  }
  if (cb.stereoPath.rightPresence.enabled != 0) {
    copyRun(w0, r, n);
    presence::process(cb.stereoPath.rightPresence, sb.stereoPath.rightPresence, r, n);
    addRuns(r, r, w0, n);
  }

  if (multiOut) {
    // 19. LFE plane: the LFE bass enhancer's bass signal replaces the plane, or the crossover low-pass in
    //     inverted polarity.
    if (cb.lfeBass.enabled != 0) {
      scaleRun(lfe, kLfeMix, n);
      copyRun(w4, lfe, n);
      bass::process(cb.lfeBass, sb.lfeBass, n, lfe, w4, work);
      copyRun(lfe, w0, n);
    } else {
      biquadSection(*sb.crossoverLowpass, sb.crossoverState[kXoverLfe], lfe, lfe, n);
      for (int32_t i = 0; i < n; ++i) lfe[i] = -lfe[i];
    }
    // 20. Surround crossover high-passes.
    biquadSection(*sb.crossoverHighpass, sb.crossoverState[kXoverLs], ls, ls, n);
    biquadSection(*sb.crossoverHighpass, sb.crossoverState[kXoverRs], rs, rs, n);
  }
  // 21, 22. Center output: crossover high-pass, then its presence boost.
  if (producesCenter(mode)) {
    biquadSection(*sb.crossoverHighpass, sb.crossoverState[kXoverC], c, c, n);
    if (cb.centerPresence.enabled != 0) {
      copyRun(w0, c, n);
      presence::process(cb.centerPresence, sb.centerPresence, c, n);
      addRuns(c, c, w0, n);
    }
  }
}

}  // namespace

void runVirtualizer(ControlBlock& cb, float* const* inputPlanes, float* const* outputPlanes, float* work,
                    int32_t n) noexcept {
  // Unbound: there is no state to run on (the engine never calls the virtualizer then).
  if (cb.stateBlock == nullptr) return;
  StateBlock& sb = *cb.stateBlock;
  const int32_t len = n > 0 ? (n < kBlockFrames ? n : kBlockFrames) : 0;

  // The engine hands over the same buffers as input and output planes; should they ever differ, the
  // block is moved to the outputs first and rendered there in place.
  for (int k = 0; k < kOutputPlaneCount; ++k) {
    if (inputPlanes[k] != outputPlanes[k]) copyRun(outputPlanes[k], inputPlanes[k], len);
  }

  // An empty block renders nothing, yet every block still takes its flush step.
  if (cb.inputLayout == InputLayout::kStereo && isStereo(cb.outputMode)) {
    float* l = outputPlanes[kPlaneL];
    float* r = outputPlanes[kPlaneR];
    const float* lfe = outputPlanes[kPlaneLfe];
    for (int32_t i = 0; i < len; ++i) {
      l[i] = l[i] + lfe[i];
      r[i] = r[i] + lfe[i];
    }
    runStereoPath(cb.stereoPath, work, l, r, len);
  } else {
    runNetwork(cb, sb, outputPlanes, work, len);
  }

  // 23. Exactly one step of the engine's own ring per call, in both branches.
  flushStep(sb.flushRing);
}

}  // namespace orla
