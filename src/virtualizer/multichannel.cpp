#include "virtualizer/multichannel.h"

#include <type_traits>

#include "blocks/buffer_ops.h"
#include "blocks/lanes.h"
#include "virtualizer/plane_layout.h"

// Throughout, settings, coeffs and state name the virtualizer's own records (the engine's control,
// coefficient and state blocks extend them).

namespace orla {

namespace {

constexpr float single(double x) { return static_cast<float>(x); }

// Defaults that differ from the blocks' own.
constexpr float kCenterShelfLevel = single(network::exact::kCenterShelfLevel);
constexpr int32_t kStereoBassSpeakerSize = 3;  // the 150 Hz row
constexpr float kBassLevel = 0.3f;
constexpr float kPresenceLevel = single(network::exact::kPresenceLevel);
constexpr float kSurroundLevel = 0.6f;

constexpr float kFrontDirect = single(network::exact::kFrontDirect);
constexpr float kSurroundDirect = single(network::exact::kSurroundDirect);
constexpr float kCenterFromSum = single(network::exact::kCenterFromSum);
constexpr float kCenterToFront = 0.71f;       // center feed into the front pair when C is produced
constexpr float kLfeMix = 0.5f;               // LFE plane mix, and the halving before the LFE enhancer
constexpr float kSynthStereoSurround = 0.355f;  // surround difference gain, synthesized surrounds to stereo

// What the layout, the output mode and the two bass enhancers decide for a block, as template arguments:
// each combination gets a loop without their tests.
template <bool center, bool synthesized, bool stereo, bool sixChannel, bool frontBass, bool lfeBassOn,
          bool corrected = false>
struct Route {
  static constexpr bool hasCenter = center;        // the center feed comes from C, and 0.1 (L + R) joins it
  static constexpr bool synth = synthesized;       // Ls and Rs are made from the front difference
  static constexpr bool stereoOut = stereo;        // the surround feeds fold into the front pair
  static constexpr bool multiOut = !stereo;        // surround and LFE planes of their own, the crossover
  static constexpr bool centerOut = sixChannel;    // the C plane is produced
  static constexpr bool frontBassOn = frontBass;   // else the front pair takes the crossover (multichannel)
  static constexpr bool lfeBass = lfeBassOn;       // else the LFE plane takes the crossover low-pass
  static constexpr bool frontCrossover = !frontBass && !stereo;
  static constexpr bool correctedDifference = corrected;  // the headphone difference feed's correction runs
};

// One sample of the planes between the feeds and the output blocks.
struct Frame {
  float l, r, ls, rs, c, lfe;
};

// The feeds and the fold-down of one sample. Each value is the one the stage-by-stage order gives, in the
// same operations:
//   sum = L + R, diff = L - R; layouts without surround channels make Ls = diff and Rs = -diff (their
//   surround inputs are gated to silence);
//   difference feed = difference shaper (diffGain x diff), the headphone mix for headphone output;
//   center feed = centerGain x (C, or the sum without a center input), plus its center shelf boost; in the
//   six-channel mode that is the C output, of which 0.71 goes on; with a center input 0.1 x sum joins it,
//   and stereo output carries the LFE input in it;
//   surround difference = g x surround shaper (Ls - Rs), g the layout's gain or 0.355 for synthesized
//   surrounds with stereo output; surround sum = surroundSumGain x surround shaper (Rs + Ls), or silence
//   for synthesized surrounds (the sum shaper's memories are kept then);
//   L = (0.126 L + center) + difference, R = (0.126 R - difference) + center; the surround feeds raised by
//   the surround level; for stereo output folded into the front pair, for multichannel output the LFE plane
//   mixed from the surround sum, the LFE input and the center feed.
// The ten first-order sections run in three sets of lanes, by what each one needs: the first two on what
// the inputs give, the third on the outputs of the first:
//   first:  F0 (difference), F3 (surround difference), F3 (surround sum), center shelf
//   second: F5 (surround difference), F5 (surround sum)
//   third:  F1 and F2 (difference, both on F0's output), F4 (surround difference), F4 (surround sum)
// Loops without the headphone difference feed's correction hold no runner for it.
template <class S>
struct Feeds {
  FirstOrderLanes first, second, third;
  shaping::CorrectionRunner<S::correctedDifference> correction;
  float diffGain, centerGain, surroundDiffGain, surroundSumGain, surroundLevel;
  float broadband, lowBand, shelfScale;
  bool shelfOn;

  static FirstOrderLanes lanes(const FirstOrderCoeffs* a, const float* wa, const FirstOrderCoeffs* b,
                               const float* wb, const FirstOrderCoeffs* c, const float* wc,
                               const FirstOrderCoeffs* d, const float* wd) noexcept {
    const FirstOrderCoeffs* const sets[4] = {a, b, c, d};
    const float* const words[4] = {wa, wb, wc, wd};
    return FirstOrderLanes(sets, words);
  }

  Feeds(const LayoutRow& row, OutputMode mode, const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
        const VirtualizerState& state) noexcept
      : first(lanes(&coeffs.shaping.sets->stage[0], &state.shaping.difference[0],
                    &coeffs.shaping.sets->stage[3], &state.shaping.surroundDiff[0],
                    &coeffs.shaping.sets->stage[3], &state.shaping.surroundSum[0],
                    &coeffs.centerShelf.table->section, state.centerShelf.sectionState)),
        second(lanes(&coeffs.shaping.sets->stage[5], &state.shaping.surroundDiff[2],
                     &coeffs.shaping.sets->stage[5], &state.shaping.surroundSum[2], nullptr, nullptr, nullptr,
                     nullptr)),
        third(lanes(&coeffs.shaping.sets->stage[1], &state.shaping.difference[1],
                    &coeffs.shaping.sets->stage[2], &state.shaping.difference[2],
                    &coeffs.shaping.sets->stage[4], &state.shaping.surroundDiff[1],
                    &coeffs.shaping.sets->stage[4], &state.shaping.surroundSum[1])),
        correction(coeffs.shaping, state.shaping.correction),
        diffGain(row.diffGain),
        centerGain(row.centerGain),
        surroundDiffGain(S::synth && S::stereoOut ? kSynthStereoSurround : row.surroundDiffGain),
        surroundSumGain(row.surroundSumGain),
        surroundLevel(settings.surroundLevel),
        broadband(mode == OutputMode::kHeadphones ? shaping::kHeadphoneBroadband : shaping::kSpeakerBroadband),
        lowBand(mode == OutputMode::kHeadphones ? shaping::kHeadphoneLowBand : shaping::kSpeakerLowBand),
        shelfScale(settings.centerShelf.level * ShelfKind::kScale),
        shelfOn(settings.centerShelf.enabled != 0) {}

  // The state words again for the next block of the call; the coefficients and settings stay.
  void reload(const VirtualizerCoeffs& coeffs, const VirtualizerState& state) noexcept {
    const float* const w1[4] = {&state.shaping.difference[0], &state.shaping.surroundDiff[0],
                                &state.shaping.surroundSum[0], state.centerShelf.sectionState};
    const float* const w2[4] = {&state.shaping.surroundDiff[2], &state.shaping.surroundSum[2], nullptr, nullptr};
    const float* const w3[4] = {&state.shaping.difference[1], &state.shaping.difference[2],
                                &state.shaping.surroundDiff[1], &state.shaping.surroundSum[1]};
    first.load(w1);
    second.load(w2);
    third.load(w3);
    correction.load(coeffs.shaping, state.shaping.correction);
  }

  // x holds the sample's inputs on entry and its fold-down on return (C only in the six-channel mode).
  void step(Frame& x) noexcept {
    const float sum = x.l + x.r;
    const float diff = x.l - x.r;
    const float ls = S::synth ? diff : x.ls;
    const float rs = S::synth ? -diff : x.rs;
    const float surroundDiffIn = ls - rs;
    const float surroundSumIn = rs + ls;
    const float center0 = (S::hasCenter ? x.c : sum) * centerGain;

    const Lanes4 y1 = first.step(Lanes4{diff * diffGain, surroundDiffIn, surroundSumIn, center0});
    const Lanes4 y2 = second.step(Lanes4{surroundDiffIn, surroundSumIn, 0.0f, 0.0f});
    const Lanes4 y3 = third.step(Lanes4{y1[0], y1[0], y1[1], y1[2]});

    float difference = y3[1] + (y1[0] * broadband + y3[0] * lowBand);
    difference = correction.step(difference);
    float center = shelfOn ? y1[3] * shelfScale + center0 : center0;
    if constexpr (S::centerOut) {
      x.c = center;
      center = center * kCenterToFront;
    }
    if constexpr (S::hasCenter) center = sum * kCenterFromSum + center;
    if constexpr (S::stereoOut) center = x.lfe + center;

    const float surroundDiff =
        (y2[0] * shaping::kSurroundLowBand + y3[2] * shaping::kSurroundTopBand) * surroundDiffGain;
    const float surroundSum =
        S::synth ? 0.0f : (y2[1] * shaping::kSurroundLowBand + y3[3] * shaping::kSurroundTopBand) * surroundSumGain;

    float lo = (x.l * kFrontDirect + center) + difference;
    float ro = (x.r * kFrontDirect - difference) + center;
    const float a = (ls * kSurroundDirect + surroundSum) + surroundDiff;
    x.ls = a + a * surroundLevel;
    const float d = (rs * kSurroundDirect - surroundDiff) + surroundSum;
    x.rs = d + d * surroundLevel;
    if constexpr (S::stereoOut) {
      lo = x.ls + lo;
      ro = x.rs + ro;
    }
    x.l = lo;
    x.r = ro;
    if constexpr (S::multiOut) x.lfe = ((surroundSum + x.lfe) + center) * kLfeMix;
  }

  void finish(VirtualizerState& state) const noexcept {
    correction.finish(state.shaping.correction);
    first.store(0, &state.shaping.difference[0]);
    third.store(0, &state.shaping.difference[1]);
    third.store(1, &state.shaping.difference[2]);
    first.store(1, &state.shaping.surroundDiff[0]);
    third.store(2, &state.shaping.surroundDiff[1]);
    second.store(0, &state.shaping.surroundDiff[2]);
    if constexpr (!S::synth) {  // the sum shaper runs only with surround inputs
      first.store(2, &state.shaping.surroundSum[0]);
      third.store(3, &state.shaping.surroundSum[1]);
      second.store(1, &state.shaping.surroundSum[2]);
    }
    if (shelfOn) {
      first.store(3, state.centerShelf.sectionState);
      flushStep(state.centerShelf.flushRing);
    }
  }
};

// The blocks after the fold-down for one sample. Each value is the one the block-by-block order gives, in
// the same operations:
//   front pair: the stereo bass enhancer takes the low band of L + R out of both channels and adds its bass
//   signal back (so the crossover high-pass runs only without it, and only for multichannel output); then
//   the presence pair adds its boost to each channel;
//   multichannel output: the LFE bass enhancer's bass signal of the halved plane replaces the LFE plane, or
//   the crossover low-pass runs on it in inverted polarity; the surround planes take the crossover
//   high-pass;
//   six-channel output: the center plane takes the crossover high-pass, then its presence boost.
// The biquads run in lanes by what each one needs: the crossover high-passes of the front pair (without the
// front enhancer) and of the surround pair on the planes; the presence pair on the front pair after them,
// beside the center's high-pass and the LFE low-pass; the center presence after the center's high-pass.
template <class S>
struct OutputBlocks {
  bass::Runner frontBass, lfeBass;
  crossover::HighpassLanes first;
  BiquadLanes second;
  Lanes4 presenceScale;
  boosts::Runner<PresenceKind> centerPresence;
  bool presenceOn[2];
  bool centerPresenceOn;

  static BiquadLanes lanes(const BiquadCoeffs* a, const float* wa, const BiquadCoeffs* b, const float* wb,
                           const BiquadCoeffs* c, const float* wc, const BiquadCoeffs* d,
                           const float* wd) noexcept {
    const BiquadCoeffs* const sets[4] = {a, b, c, d};
    const float* const words[4] = {wa, wb, wc, wd};
    return BiquadLanes(sets, words);
  }

  // The network hands the enhancers an unscaled signal.
  OutputBlocks(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
               const VirtualizerState& state) noexcept
      : frontBass(settings.stereoPath.bass, coeffs.stereoPath.bass, state.stereoPath.bass, 0.0f),
        lfeBass(settings.lfeBass, coeffs.lfeBass, state.lfeBass, 0.0f),
        first(coeffs.crossover, state.crossover.words),
        second(lanes(&coeffs.stereoPath.presence.table->section, state.stereoPath.leftPresence.sectionState,
                     &coeffs.stereoPath.presence.table->section, state.stereoPath.rightPresence.sectionState,
                     crossover::laneHighpass(coeffs.crossover), state.crossover.words[kXoverC],
                     crossover::laneLowpass(coeffs.crossover), state.crossover.words[kXoverLfe])),
        presenceScale{settings.stereoPath.leftPresence.level * PresenceKind::kScale,
                      settings.stereoPath.rightPresence.level * PresenceKind::kScale, 0.0f, 0.0f},
        centerPresence(settings.centerPresence, coeffs.centerPresence, state.centerPresence),
        presenceOn{settings.stereoPath.leftPresence.enabled != 0, settings.stereoPath.rightPresence.enabled != 0},
        centerPresenceOn(S::centerOut && settings.centerPresence.enabled != 0) {}

  // The state words again for the next block of the call; the coefficients and settings stay.
  void reload(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
              const VirtualizerState& state) noexcept {
    if constexpr (S::frontBassOn) {
      frontBass = bass::Runner(settings.stereoPath.bass, coeffs.stereoPath.bass, state.stereoPath.bass, 0.0f);
    }
    if constexpr (S::multiOut && S::lfeBass) {
      lfeBass = bass::Runner(settings.lfeBass, coeffs.lfeBass, state.lfeBass, 0.0f);
    }
    const float* const w2[4] = {state.stereoPath.leftPresence.sectionState,
                                state.stereoPath.rightPresence.sectionState, state.crossover.words[kXoverC],
                                state.crossover.words[kXoverLfe]};
    first.load(state.crossover.words);
    second.load(w2);
    if (centerPresenceOn) {
      centerPresence =
          boosts::Runner<PresenceKind>(settings.centerPresence, coeffs.centerPresence, state.centerPresence);
    }
  }

  void step(Frame& x) noexcept {
    float lo = x.l;
    float ro = x.r;
    if constexpr (S::frontBassOn) {
      const float w = frontBass.step(lo, ro);
      lo = lo + w;
      ro = w + ro;
    }
    Lanes4 y1{};
    if constexpr (S::multiOut) {
      y1 = first.step(Lanes4{lo, ro, x.ls, x.rs});
      if constexpr (S::frontCrossover) {
        lo = y1[0];
        ro = y1[1];
      }
    }
    const Lanes4 y2 = second.step(S::multiOut ? Lanes4{lo, ro, x.c, x.lfe} : Lanes4{lo, ro, 0.0f, 0.0f});
    const Lanes4 boost = y2 * presenceScale;
    if (presenceOn[0]) lo = boost[0] + lo;
    if (presenceOn[1]) ro = boost[1] + ro;
    x.l = lo;
    x.r = ro;
    if constexpr (S::multiOut) {
      if constexpr (S::lfeBass) {
        float half = x.lfe * kLfeMix;
        float copy = half;
        x.lfe = lfeBass.step(half, copy);
      } else {
        x.lfe = -y2[3];
      }
      x.ls = y1[2];
      x.rs = y1[3];
    }
    if constexpr (S::centerOut) {
      const float co = y2[2];
      x.c = centerPresenceOn ? centerPresence.step(co) + co : co;
    }
  }

  void finish(VirtualizerState& state) const noexcept {
    if constexpr (S::frontBassOn) frontBass.finish(state.stereoPath.bass);
    if constexpr (S::frontCrossover) first.storeFront(state.crossover.words);
    BoostState<PresenceKind>* const presence[2] = {&state.stereoPath.leftPresence, &state.stereoPath.rightPresence};
    for (int k = 0; k < 2; ++k) {
      if (presenceOn[k]) {
        second.store(k, presence[k]->sectionState);
        flushStep(presence[k]->flushRing);
      }
    }
    if constexpr (S::multiOut) {
      if constexpr (S::lfeBass) {
        lfeBass.finish(state.lfeBass);
      } else {
        second.store(3, state.crossover.words[kXoverLfe]);
      }
      first.storeSurround(state.crossover.words);
    }
    if constexpr (S::centerOut) second.store(2, state.crossover.words[kXoverC]);
    if (centerPresenceOn) centerPresence.finish(state.centerPresence);
  }
};

// The virtual-surround network on the planes L, R, Ls, Rs, C and LFE, block after block of the call: the
// feeds of every sample of a block in one pass, then the output blocks in a second (one pass for both holds
// more state than the registers do, and the spilled words lengthen the servo's recursion). The
// coefficients and settings are loaded once for the call; the state words go through the state record at
// every block's end as they would between calls (stored, flushed, tested, healed), and are loaded again
// for the next block.
template <class S>
void renderNetwork(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs, VirtualizerState& state,
                   float* const* p, BlockStream& io) noexcept {
  float* const l = p[kPlaneL];
  float* const r = p[kPlaneR];
  float* const ls = p[kPlaneLs];
  float* const rs = p[kPlaneRs];
  float* const c = p[kPlaneC];
  float* const lfe = p[kPlaneLfe];
  int32_t n = io.fill(p);
  if (n < 0) return;
  Feeds<S> feeds(layoutRow(settings.inputLayout), settings.outputMode, settings, coeffs, state);
  OutputBlocks<S> blocks(settings, coeffs, state);
  for (bool firstBlock = true; n >= 0; n = io.fill(p), firstBlock = false) {
    if (!firstBlock) feeds.reload(coeffs, state);
    for (int32_t i = 0; i < n; ++i) {
      Frame x{l[i], r[i], S::synth ? 0.0f : ls[i], S::synth ? 0.0f : rs[i], S::hasCenter ? c[i] : 0.0f, lfe[i]};
      feeds.step(x);
      l[i] = x.l;
      r[i] = x.r;
      ls[i] = x.ls;
      rs[i] = x.rs;
      if constexpr (S::centerOut) c[i] = x.c;
      if constexpr (S::multiOut) lfe[i] = x.lfe;
    }
    feeds.finish(state);
    if constexpr (S::multiOut) {
      if (coeffs.crossover.sets->wideState)
        crossover::runWide<S::frontCrossover, !S::lfeBass, S::centerOut>(coeffs.crossover,
                                                                         state.crossover.wide, p, n);
    }
    if (!firstBlock) blocks.reload(settings, coeffs, state);
    for (int32_t i = 0; i < n; ++i) {
      Frame x{l[i], r[i], ls[i], rs[i], S::centerOut ? c[i] : 0.0f, lfe[i]};
      blocks.step(x);
      l[i] = x.l;
      r[i] = x.r;
      if constexpr (S::multiOut) {
        ls[i] = x.ls;
        rs[i] = x.rs;
        lfe[i] = x.lfe;
      }
      if constexpr (S::centerOut) c[i] = x.c;
    }
    blocks.finish(state);
    // Exactly one step of the virtualizer's own ring per block.
    flushStep(state.flushRing);
    io.drain(p, n);
  }
}

// The dispatch to the loop of the block's route.
template <bool hasCenter, bool synth, bool stereoOut, bool centerOut, bool corrected>
void renderWithBass(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs, VirtualizerState& state,
                    float* const* p, BlockStream& io) noexcept {
  const bool front = settings.stereoPath.bass.enabled != 0;
  const bool lfe = !stereoOut && settings.lfeBass.enabled != 0;
  if (front && lfe) {
    using R = Route<hasCenter, synth, stereoOut, centerOut, true, true, corrected>;
    renderNetwork<R>(settings, coeffs, state, p, io);
  } else if (front) {
    using R = Route<hasCenter, synth, stereoOut, centerOut, true, false, corrected>;
    renderNetwork<R>(settings, coeffs, state, p, io);
  } else if (lfe) {
    using R = Route<hasCenter, synth, stereoOut, centerOut, false, true, corrected>;
    renderNetwork<R>(settings, coeffs, state, p, io);
  } else {
    using R = Route<hasCenter, synth, stereoOut, centerOut, false, false, corrected>;
    renderNetwork<R>(settings, coeffs, state, p, io);
  }
}

template <bool stereoOut, bool centerOut, bool corrected = false>
void renderWithLayout(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs, VirtualizerState& state,
                      float* const* p, BlockStream& io) noexcept {
  const LayoutRow& row = layoutRow(settings.inputLayout);
  if (row.hasCenter) {  // no layout with a center synthesizes its surrounds
    renderWithBass<true, false, stereoOut, centerOut, corrected>(settings, coeffs, state, p, io);
  } else if (row.synthSurrounds) {
    renderWithBass<false, true, stereoOut, centerOut, corrected>(settings, coeffs, state, p, io);
  } else {
    renderWithBass<false, false, stereoOut, centerOut, corrected>(settings, coeffs, state, p, io);
  }
}

void runNetwork(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs, VirtualizerState& state,
                float* const* p, BlockStream& io) noexcept {
  const OutputMode mode = settings.outputMode;
  if (mode == OutputMode::kHeadphones && coeffs.shaping.sets->headphoneCorrected) {
    renderWithLayout<true, false, true>(settings, coeffs, state, p, io);
  } else if (isStereo(mode)) {
    renderWithLayout<true, false>(settings, coeffs, state, p, io);
  } else if (producesCenter(mode)) {
    renderWithLayout<false, true>(settings, coeffs, state, p, io);
  } else {
    renderWithLayout<false, false>(settings, coeffs, state, p, io);
  }
}

// The derivation of each coefficient record of a list, by the record's type and its list's settings: the
// coefficient lists are walked record by record, so a record left without its overload fails to compile.
// Within a list the types are distinct (checked below), so each overload names one record.
template <class... T>
struct Distinct : std::true_type {};
template <class T, class... Rest>
struct Distinct<T, Rest...> : std::bool_constant<(!std::is_same_v<T, Rest> && ...) && Distinct<Rest...>::value> {};
#define ORLA_COEFFS_TYPE(Type, name) , Type
static_assert(Distinct<void ORLA_STEREO_PATH_COEFFS(ORLA_COEFFS_TYPE)>::value);
static_assert(Distinct<void ORLA_VIRTUALIZER_COEFFS(ORLA_COEFFS_TYPE)>::value);
#undef ORLA_COEFFS_TYPE

void deriveRecord(const StereoPathSettings& s, const RateTables& t, BassEnhancerCoeffs& c) noexcept {
  bass::derive(s.bass, t.bass, c);
}
void deriveRecord(const StereoPathSettings&, const RateTables& t, ShelfBoostCoeffs& c) noexcept {
  boosts::derive(t.shelf, c);
}
void deriveRecord(const StereoPathSettings&, const RateTables& t, LimiterCoeffs& c) noexcept {
  limiter::derive(t.limiter, c);
}
void deriveRecord(const StereoPathSettings& s, const RateTables& t, SpatialCoeffs& c) noexcept {
  spatial::derive(s.spatial, t.spatial, c);
}
void deriveRecord(const StereoPathSettings&, const RateTables& t, PresenceBoostCoeffs& c) noexcept {
  boosts::derive(t.presence, c);
}

void deriveRecord(const VirtualizerSettings& s, const RateTables& t, BassEnhancerCoeffs& c) noexcept {
  bass::derive(s.lfeBass, t.bass, c);
}
void deriveRecord(const VirtualizerSettings&, const RateTables& t, PresenceBoostCoeffs& c) noexcept {
  boosts::derive(t.presence, c);
}
void deriveRecord(const VirtualizerSettings&, const RateTables& t, ShelfBoostCoeffs& c) noexcept {
  boosts::derive(t.shelf, c);
}
void deriveRecord(const VirtualizerSettings& s, const RateTables& t, StereoPathCoeffs& c) noexcept {
#define ORLA_COEFFS_DERIVE(Type, name) deriveRecord(s.stereoPath, t, c.name);
  ORLA_STEREO_PATH_COEFFS(ORLA_COEFFS_DERIVE)
#undef ORLA_COEFFS_DERIVE
}
void deriveRecord(const VirtualizerSettings&, const RateTables& t, ShapingCoeffs& c) noexcept {
  shaping::derive(t.shaping, c);
}
void deriveRecord(const VirtualizerSettings& s, const RateTables& t, CrossoverCoeffs& c) noexcept {
  crossover::derive(s.crossover, t.crossover, c);
}

}  // namespace

void loadVirtualizerDefaults(VirtualizerSettings& s) noexcept {
  // Block defaults first.
  bass::defaults(s.lfeBass);
  boosts::defaults(s.centerPresence);
  boosts::defaults(s.centerShelf);
  loadStereoPathDefaults(s.stereoPath);
  crossover::defaults(s.crossover);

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
  setOutputMode(s, OutputMode::kFreshFivePlane);
  s.surroundLevel = kSurroundLevel;
}

void setOutputMode(VirtualizerSettings& settings, OutputMode mode) noexcept {
  settings.outputMode = mode;
  settings.stereoPath.spatial.headphone = mode == OutputMode::kHeadphones ? 1 : 0;
}

void deriveVirtualizerCoeffs(const VirtualizerSettings& s, const RateTables& t, VirtualizerCoeffs& c) noexcept {
#define ORLA_COEFFS_DERIVE(Type, name) deriveRecord(s, t, c.name);
  ORLA_VIRTUALIZER_COEFFS(ORLA_COEFFS_DERIVE)
#undef ORLA_COEFFS_DERIVE
}

void resetVirtualizerState(VirtualizerState& state) noexcept {
  forEachRecord(state, [](const char*, uint32_t, auto& record) { resetRecord(record); });

  FlushRing<21>& ring = state.flushRing;
  reset(ring);
  shaping::registerWords(ring, state.shaping);
  crossover::registerWords(ring, state.crossover.words);
}

void runVirtualizerBlocks(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs, VirtualizerState& state,
                          float* const* planes, BlockStream& io) noexcept {
  // Unbound: there are no coefficients to run on (the engine never calls the virtualizer then).
  if (coeffs.shaping.sets == nullptr) return;
  if (!usesStereoPath(settings)) {
    runNetwork(settings, coeffs, state, planes, io);
    return;
  }
  // Exactly one step of the virtualizer's own ring per block, in both branches, before the caller's drain.
  struct RingStep final : BlockStream {
    BlockStream& io;
    FlushRing<21>& ring;
    RingStep(BlockStream& io, FlushRing<21>& ring) : io(io), ring(ring) {}
    int32_t fill(float* const* p) noexcept override { return io.fill(p); }
    void drain(float* const* p, int32_t n) noexcept override {
      flushStep(ring);
      io.drain(p, n);
    }
  } stream(io, state.flushRing);
  runStereoPathBlocks(settings.stereoPath, coeffs.stereoPath, state.stereoPath, planes, stream);
}

void runVirtualizer(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs, VirtualizerState& state,
                    float* const* planes, int32_t n) noexcept {
  // One block already on the planes. An empty block renders nothing, yet still takes its flush steps.
  struct OneBlock final : BlockStream {
    int32_t len;
    explicit OneBlock(int32_t len) : len(len) {}
    int32_t fill(float* const*) noexcept override {
      const int32_t n = len;
      len = -1;
      return n;
    }
    void drain(float* const*, int32_t) noexcept override {}
  } block(n > 0 ? (n < kBlockFrames ? n : kBlockFrames) : 0);
  runVirtualizerBlocks(settings, coeffs, state, planes, block);
}

}  // namespace orla
