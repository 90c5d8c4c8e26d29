#include "virtualizer/multichannel.h"

#include "blocks/buffer_ops.h"
#include "virtualizer/plane_layout.h"

// Throughout, cb, cc and sb name the virtualizer's settings, coefficients and state: the views of the
// engine's control, coefficient and state blocks that this layer owns.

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

// One block of the network: its planes, the runs of the work area and what the settings decide for it.
// Work runs: W0 is scratch (boost copies, shaper temporaries, the bass enhancers' output); W1 carries the
// front sum, later the surround-sum feed; W2 the front difference, then the difference feed; W3 the center
// feed; W4 the surround-difference feed, later the LFE enhancer's second input.
struct NetworkBlock {
  float* l;
  float* r;
  float* ls;
  float* rs;
  float* c;
  float* lfe;
  float* work;
  float* w0;
  float* w1;
  float* w2;
  float* w3;
  float* w4;
  int32_t n;
  const LayoutRow& row;
  OutputMode mode;
  bool stereoOut;
  bool multiOut;
};

// ---- feeds ---------------------------------------------------------------------------------------------

// W1 = L + R, W2 = L - R. Layouts without surround channels make Ls and Rs from the unscaled front
// difference (their surround inputs are gated to silence). Returns the surround difference gain of the
// block: the layout's, or 0.355 for synthesized surrounds with stereo output (the table is never changed).
float takeFrontSumAndDifference(const NetworkBlock& b) noexcept {
  const int32_t n = b.n;
  addRuns(b.w1, b.l, b.r, n);
  subtractRuns(b.w2, b.l, b.r, n);
  float surroundDiffGain = b.row.surroundDiffGain;
  if (b.row.synthSurrounds) {
    for (int32_t i = 0; i < n; ++i) {
      b.ls[i] = b.w2[i];
      b.rs[i] = -b.w2[i];
    }
    if (b.stereoOut) surroundDiffGain = kSynthStereoSurround;
  }
  return surroundDiffGain;
}

// W2 = difference shaper (diffGain x (L - R)), the headphone mix for headphone output.
void shapeDifferenceFeed(const NetworkBlock& b, const VirtualizerCoeffs& cc, VirtualizerState& sb) noexcept {
  scaleRun(b.w2, b.row.diffGain, b.n);
  differenceShaper(cc.shaping, b.mode == OutputMode::kHeadphones, sb.frontDiffShaping, b.w2, b.w0, b.n);
}

// W3 = centerGain x (C, or L + R without a center input), plus its center shelf boost. In the six-channel
// mode that is the C output, of which 0.71 goes on in the feed; with a center input 0.1 (L + R) joins the
// feed, and stereo output carries the LFE input in it.
void buildCenterFeed(const NetworkBlock& b, const VirtualizerSettings& cb, const VirtualizerCoeffs& cc,
                     VirtualizerState& sb) noexcept {
  const int32_t n = b.n;
  float* const w3 = b.w3;
  scaleRun(w3, b.row.hasCenter ? b.c : b.w1, b.row.centerGain, n);
  if (cb.centerShelf.enabled != 0) {
    copyRun(b.w0, w3, n);
    boosts::process(cb.centerShelf, cc.centerShelf, sb.centerShelf, b.w0, n);
    addRuns(w3, b.w0, w3, n);
  }
  if (producesCenter(b.mode)) {
    copyRun(b.c, w3, n);
    scaleRun(w3, kCenterToFront, n);
  }
  if (b.row.hasCenter) {
    for (int32_t i = 0; i < n; ++i) w3[i] = b.w1[i] * kCenterFromSum + w3[i];
  }
  if (b.stereoOut) addRuns(w3, b.lfe, w3, n);
}

// W4 = surroundDiffGain x surround shaper (Ls - Rs); W1 = surroundSumGain x surround shaper (Rs + Ls), or
// silence for synthesized surrounds (the sum shaper's memories are kept then).
void shapeSurroundFeeds(const NetworkBlock& b, float surroundDiffGain, const VirtualizerCoeffs& cc,
                        VirtualizerState& sb) noexcept {
  const int32_t n = b.n;
  subtractRuns(b.w4, b.ls, b.rs, n);
  surroundShaper(cc.shaping, sb.surroundDiffShaping, b.w4, b.w0, n);
  scaleRun(b.w4, surroundDiffGain, n);
  if (b.row.synthSurrounds) {
    clearRun(b.w1, n);
  } else {
    addRuns(b.w1, b.rs, b.ls, n);
    surroundShaper(cc.shaping, sb.surroundSumShaping, b.w1, b.w0, n);
    scaleRun(b.w1, b.row.surroundSumGain, n);
  }
}

// ---- fold-down -------------------------------------------------------------------------------------------

// The front pair from its direct part, the center feed and the difference feed in opposite polarity; the
// surround feeds raised by the surround level; for stereo output the surround feeds folded into the front
// pair, for multichannel output the LFE plane mixed from the surround sum, the LFE input and the center feed.
void foldDown(const NetworkBlock& b, float surroundLevel) noexcept {
  const int32_t n = b.n;
  float* const l = b.l;
  float* const r = b.r;
  float* const ls = b.ls;
  float* const rs = b.rs;
  const float* const sum = b.w1;
  const float* const diff = b.w2;
  const float* const center = b.w3;
  const float* const surroundDiff = b.w4;
  for (int32_t i = 0; i < n; ++i) {
    l[i] = (l[i] * kFrontDirect + center[i]) + diff[i];
    r[i] = (r[i] * kFrontDirect - diff[i]) + center[i];
  }
  const float v = surroundLevel;
  for (int32_t i = 0; i < n; ++i) {
    const float a = (ls[i] * kSurroundDirect + sum[i]) + surroundDiff[i];
    ls[i] = a + a * v;
    const float c = (rs[i] * kSurroundDirect - surroundDiff[i]) + sum[i];
    rs[i] = c + c * v;
  }
  if (b.stereoOut) {
    addRuns(l, ls, l, n);
    addRuns(r, rs, r, n);
  }
  if (b.multiOut) {
    for (int32_t i = 0; i < n; ++i) b.lfe[i] = ((sum[i] + b.lfe[i]) + center[i]) * kLfeMix;
  }
}

// ---- bass management and the output blocks ---------------------------------------------------------------

// Front pair: the stereo bass enhancer takes the low band of L + R out of both channels and adds its bass
// signal back (so the crossover high-pass runs only without it, and only for multichannel output); then the
// presence pair adds its boost to each channel.
void frontPairBlocks(const NetworkBlock& b, const VirtualizerSettings& cb, const VirtualizerCoeffs& cc,
                     VirtualizerState& sb) noexcept {
  const int32_t n = b.n;
  const StereoPathSettings& sp = cb.stereoPath;
  if (sp.bass.enabled != 0) {
    // The network hands the enhancer an unscaled signal.
    bass::process(sp.bass, cc.stereoPath.bass, sb.stereoPath.bass, 0.0f, n, b.l, b.r, b.work);
    addRuns(b.l, b.l, b.w0, n);
    addRuns(b.r, b.w0, b.r, n);
  } else if (b.multiOut) {
    biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverL], b.l, b.l, n);
    biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverR], b.r, b.r, n);
  }
  if (sp.leftPresence.enabled != 0) {
    copyRun(b.w0, b.l, n);
    boosts::process(sp.leftPresence, cc.stereoPath.presence, sb.stereoPath.leftPresence, b.l, n);
    addRuns(b.l, b.l, b.w0, n);
  }
  if (sp.rightPresence.enabled != 0) {
    copyRun(b.w0, b.r, n);
    boosts::process(sp.rightPresence, cc.stereoPath.presence, sb.stereoPath.rightPresence, b.r, n);
    addRuns(b.r, b.r, b.w0, n);
  }
}

// Multichannel output: the LFE bass enhancer's bass signal of the halved plane replaces the LFE plane, or
// the crossover low-pass runs on it in inverted polarity; the surround planes take the crossover high-pass.
void lfeAndSurroundBlocks(const NetworkBlock& b, const VirtualizerSettings& cb, const VirtualizerCoeffs& cc,
                          VirtualizerState& sb) noexcept {
  const int32_t n = b.n;
  float* const lfe = b.lfe;
  if (cb.lfeBass.enabled != 0) {
    scaleRun(lfe, kLfeMix, n);
    copyRun(b.w4, lfe, n);
    bass::process(cb.lfeBass, cc.lfeBass, sb.lfeBass, 0.0f, n, lfe, b.w4, b.work);
    copyRun(lfe, b.w0, n);
  } else {
    biquadSection(*cc.crossover.lowpass, sb.crossoverState[kXoverLfe], lfe, lfe, n);
    for (int32_t i = 0; i < n; ++i) lfe[i] = -lfe[i];
  }
  biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverLs], b.ls, b.ls, n);
  biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverRs], b.rs, b.rs, n);
}

// Six-channel output: the center plane takes the crossover high-pass, then its presence boost.
void centerOutputBlocks(const NetworkBlock& b, const VirtualizerSettings& cb, const VirtualizerCoeffs& cc,
                        VirtualizerState& sb) noexcept {
  const int32_t n = b.n;
  biquadSection(*cc.crossover.highpass, sb.crossoverState[kXoverC], b.c, b.c, n);
  if (cb.centerPresence.enabled != 0) {
    copyRun(b.w0, b.c, n);
    boosts::process(cb.centerPresence, cc.centerPresence, sb.centerPresence, b.c, n);
    addRuns(b.c, b.c, b.w0, n);
  }
}

// The virtual-surround network on the planes L, R, Ls, Rs, C and LFE of one block, stage by stage; each
// stage runs over the whole block before the next.
void runNetwork(const VirtualizerSettings& cb, const VirtualizerCoeffs& cc, VirtualizerState& sb,
                float* const* p, float* work, int32_t n) noexcept {
  const OutputMode mode = cb.outputMode;
  const NetworkBlock b{p[kPlaneL], p[kPlaneR], p[kPlaneLs], p[kPlaneRs], p[kPlaneC], p[kPlaneLfe],
                       work,      work,      work + n,   work + 2 * n, work + 3 * n, work + 4 * n,
                       n,         layoutRow(cb.inputLayout), mode, isStereo(mode), isMultichannel(mode)};

  const float surroundDiffGain = takeFrontSumAndDifference(b);
  shapeDifferenceFeed(b, cc, sb);
  buildCenterFeed(b, cb, cc, sb);
  shapeSurroundFeeds(b, surroundDiffGain, cc, sb);
  foldDown(b, cb.surroundLevel);
  frontPairBlocks(b, cb, cc, sb);
  if (b.multiOut) lfeAndSurroundBlocks(b, cb, cc, sb);
  if (producesCenter(mode)) centerOutputBlocks(b, cb, cc, sb);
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
  if (usesStereoPath(cb)) {
    float* l = planes[kPlaneL];
    float* r = planes[kPlaneR];
    const float* lfe = planes[kPlaneLfe];
    addRuns(l, l, lfe, len);
    addRuns(r, r, lfe, len);
    runStereoPath(cb.stereoPath, cc.stereoPath, sb.stereoPath, work, l, r, len);
  } else {
    runNetwork(cb, cc, sb, planes, work, len);
  }

  // Exactly one step of the virtualizer's own ring per call, in both branches.
  flushStep(sb.flushRing);
}

}  // namespace orla
