#include "virtualizer/multichannel.h"

#include "blocks/buffer_ops.h"
#include "virtualizer/plane_layout.h"

namespace orla {

namespace {

// Defaults that differ from the blocks' own.
constexpr float kCenterShelfLevel = 0.5f;
constexpr int32_t kStereoBassSpeakerSize = 3;  // the 150 Hz row
constexpr float kBassLevel = 0.3f;
constexpr float kPresenceLevel = 0.3f;
constexpr float kSurroundLevel = 0.6f;

constexpr float kFrontDirect = 0.126f;        // direct part of L and R in the front outputs
constexpr float kSurroundDirect = 0.251f;     // direct part of Ls and Rs in the surround feeds
constexpr float kCenterFromSum = 0.1f;        // front sum into the center feed with a center input
constexpr float kCenterToFront = 0.71f;       // center feed into the front pair when C is produced
constexpr float kLfeMix = 0.5f;               // LFE plane mix, and the halving before the LFE enhancer
constexpr float kSynthStereoSurround = 0.355f;  // surround difference gain, synthesized surrounds to stereo

// The virtual-surround network on the planes L, R, Ls, Rs, C and LFE of one block.
void runNetwork(const VirtualizerSettings& cb, const VirtualizerCoeffs& cc, VirtualizerState& sb, float* const* p,
                float* work, int32_t n) noexcept {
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
  differenceShaper(cc.shaping, mode == OutputMode::kHeadphones, sb.frontDiffShaping, w2, w0, n);

  // 5. Center feed, from C or from the front sum.
  const float* centerSource = row.hasCenter ? c : w1;
  for (int32_t i = 0; i < n; ++i) w3[i] = centerSource[i] * row.centerGain;
  // 6. Center shelf boost.
  if (cb.centerShelf.enabled != 0) {
    copyRun(w0, w3, n);
    boosts::process(cb.centerShelf, cc.centerShelf, sb.centerShelf, w0, n);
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
  surroundShaper(cc.shaping, sb.surroundDiffShaping, w4, w0, n);
  scaleRun(w4, g, n);
  // 12. Surround sum feed; silent for synthesized surrounds (its shaper memories are kept).
  if (row.synthSurrounds) {
    for (int32_t i = 0; i < n; ++i) w1[i] = 0.0f;
  } else {
    for (int32_t i = 0; i < n; ++i) w1[i] = rs[i] + ls[i];
    surroundShaper(cc.shaping, sb.surroundSumShaping, w1, w0, n);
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
    // The network hands the enhancer an unscaled signal.
    bass::process(cb.stereoPath.bass, cc.stereoPath.bass, sb.stereoPath.bass, 0.0f, n, l, r, work);
    for (int32_t i = 0; i < n; ++i) {
      l[i] = l[i] + w0[i];
      r[i] = w0[i] + r[i];
    }
  } else if (multiOut) {
    biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverL], l, l, n);
    biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverR], r, r, n);
  }
  // 18. Front presence pair.
  if (cb.stereoPath.leftPresence.enabled != 0) {
    copyRun(w0, l, n);
    boosts::process(cb.stereoPath.leftPresence, cc.stereoPath.presence, sb.stereoPath.leftPresence, l, n);
    addRuns(l, l, w0, n);
  }
  if (cb.stereoPath.rightPresence.enabled != 0) {
    copyRun(w0, r, n);
    boosts::process(cb.stereoPath.rightPresence, cc.stereoPath.presence, sb.stereoPath.rightPresence, r, n);
    addRuns(r, r, w0, n);
  }

  if (multiOut) {
    // 19. LFE plane: the LFE bass enhancer's bass signal replaces the plane, or the crossover low-pass in
    //     inverted polarity.
    if (cb.lfeBass.enabled != 0) {
      scaleRun(lfe, kLfeMix, n);
      copyRun(w4, lfe, n);
      bass::process(cb.lfeBass, cc.lfeBass, sb.lfeBass, 0.0f, n, lfe, w4, work);
      copyRun(lfe, w0, n);
    } else {
      biquadSection(*cc.crossover.lowpass, sb.crossoverState[kXoverLfe], lfe, lfe, n);
      for (int32_t i = 0; i < n; ++i) lfe[i] = -lfe[i];
    }
    // 20. Surround crossover high-passes.
    biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverLs], ls, ls, n);
    biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverRs], rs, rs, n);
  }
  // 21, 22. Center output: crossover high-pass, then its presence boost.
  if (producesCenter(mode)) {
    biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverC], c, c, n);
    if (cb.centerPresence.enabled != 0) {
      copyRun(w0, c, n);
      boosts::process(cb.centerPresence, cc.centerPresence, sb.centerPresence, c, n);
      addRuns(c, c, w0, n);
    }
  }
}

}  // namespace

void loadVirtualizerDefaults(VirtualizerSettings& s) noexcept {
  // Block defaults first.
  bass::defaults(s.lfeBass);
  boosts::defaults(s.centerPresence);
  boosts::defaults(s.centerShelf);
  loadStereoPathDefaults(s.stereoPath);

  // The virtualizer's defaults, overriding some of the block defaults.
  StereoPathSettings& sp = s.stereoPath;
  s.centerShelf.level = kCenterShelfLevel;
  sp.bass.speakerSize = kStereoBassSpeakerSize;
  sp.bass.level = kBassLevel;
  s.lfeBass.level = kBassLevel;
  sp.leftPresence.level = kPresenceLevel;
  sp.rightPresence.level = kPresenceLevel;
  s.centerPresence.level = kPresenceLevel;
  s.inputLayout = InputLayout::kFivePointOne;
  setOutputMode(s, OutputMode::kDefaultMultichannel);
  s.surroundLevel = kSurroundLevel;
  s.crossoverSelect = 0;
}

void setOutputMode(VirtualizerSettings& settings, OutputMode mode) noexcept {
  settings.outputMode = mode;
  settings.stereoPath.spatial.headphone = mode == OutputMode::kHeadphones ? 1 : 0;
}

void deriveVirtualizerCoeffs(const VirtualizerSettings& s, const RateTables& t, VirtualizerCoeffs& c) noexcept {
  bass::derive(s.lfeBass, t.bass, c.lfeBass);
  boosts::derive(t.presence, c.centerPresence);
  boosts::derive(t.shelf, c.centerShelf);

  const StereoPathSettings& sp = s.stereoPath;
  StereoPathCoeffs& sc = c.stereoPath;
  bass::derive(sp.bass, t.bass, sc.bass);
  boosts::derive(t.shelf, sc.shelf);
  limiter::derive(t.limiter, sc.limiter);
  spatial::derive(sp.spatial, t.spatial, sc.spatial);
  boosts::derive(t.presence, sc.presence);

  shaping::derive(t.shaping, c.shaping);
  crossover::derive(s.crossoverSelect, t.crossover, c.crossover);
}

void resetVirtualizerState(VirtualizerState& sb) noexcept {
  bass::resetState(sb.lfeBass);
  boosts::resetState(sb.centerPresence);
  boosts::resetState(sb.centerShelf);
  resetStereoPathState(sb.stereoPath);

  for (float& w : sb.frontDiffShaping) w = 0.0f;
  for (float& w : sb.surroundSumShaping) w = 0.0f;
  for (float& w : sb.surroundDiffShaping) w = 0.0f;
  for (auto& pair : sb.crossoverState) pair[0] = pair[1] = 0.0f;

  FlushRing<21>& ring = sb.flushRing;
  reset(ring);
  // The difference shaper's third word is registered before its second.
  registerWord(ring, &sb.frontDiffShaping[0]);
  registerWord(ring, &sb.frontDiffShaping[2]);
  registerWord(ring, &sb.frontDiffShaping[1]);
  for (float& w : sb.surroundSumShaping) registerWord(ring, &w);
  for (float& w : sb.surroundDiffShaping) registerWord(ring, &w);
  for (auto& pair : sb.crossoverState) {
    registerWord(ring, &pair[0]);
    registerWord(ring, &pair[1]);
  }
}

void runVirtualizer(const VirtualizerSettings& cb, const VirtualizerCoeffs& cc, VirtualizerState& sb,
                    float* const* planes, float* work, int32_t n) noexcept {
  // Unbound: there are no coefficients to run on (the engine never calls the virtualizer then).
  if (cc.shaping.sets == nullptr) return;
  const int32_t len = n > 0 ? (n < kBlockFrames ? n : kBlockFrames) : 0;

  // An empty block renders nothing, yet every block still takes its flush step.
  if (cb.inputLayout == InputLayout::kStereo && isStereo(cb.outputMode)) {
    float* l = planes[kPlaneL];
    float* r = planes[kPlaneR];
    const float* lfe = planes[kPlaneLfe];
    addRuns(l, l, lfe, len);
    addRuns(r, r, lfe, len);
    runStereoPath(cb.stereoPath, cc.stereoPath, sb.stereoPath, work, l, r, len);
  } else {
    runNetwork(cb, cc, sb, planes, work, len);
  }

  // 23. Exactly one step of the virtualizer's own ring per call, in both branches.
  flushStep(sb.flushRing);
}

}  // namespace orla
