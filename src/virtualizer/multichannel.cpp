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

  // The lanes' sets and state words. A lane whose words the route does not store back (the surround sum's
  // shaper with synthesized surrounds, the center shelf when it is off) runs zeros instead: its output is
  // not used, and its registers stay valid from block to block.
  struct Words {
    const float* first[4];
    const float* second[4];
    const float* third[4];
  };
  static Words words(const VirtualizerState& state, bool shelf) noexcept {
    const bool sum = !S::synth;
    return {{&state.shaping.difference[0], &state.shaping.surroundDiff[0],
             sum ? &state.shaping.surroundSum[0] : nullptr, shelf ? state.centerShelf.sectionState : nullptr},
            {&state.shaping.surroundDiff[2], sum ? &state.shaping.surroundSum[2] : nullptr, nullptr, nullptr},
            {&state.shaping.difference[1], &state.shaping.difference[2], &state.shaping.surroundDiff[1],
             sum ? &state.shaping.surroundSum[1] : nullptr}};
  }
  static FirstOrderLanes lanes(const FirstOrderCoeffs* a, const FirstOrderCoeffs* b, const FirstOrderCoeffs* c,
                               const FirstOrderCoeffs* d, const float* const words[4]) noexcept {
    const FirstOrderCoeffs* const sets[4] = {words[0] ? a : nullptr, words[1] ? b : nullptr,
                                             words[2] ? c : nullptr, words[3] ? d : nullptr};
    return FirstOrderLanes(sets, words);
  }

  Feeds(const LayoutRow& row, OutputMode mode, const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
        const VirtualizerState& state) noexcept
      : first(lanes(&coeffs.shaping.sets->stage[0], &coeffs.shaping.sets->stage[3], &coeffs.shaping.sets->stage[3],
                    &coeffs.centerShelf.table->section, words(state, settings.centerShelf.enabled != 0).first)),
        second(lanes(&coeffs.shaping.sets->stage[5], &coeffs.shaping.sets->stage[5], nullptr, nullptr,
                     words(state, settings.centerShelf.enabled != 0).second)),
        third(lanes(&coeffs.shaping.sets->stage[1], &coeffs.shaping.sets->stage[2], &coeffs.shaping.sets->stage[4],
                    &coeffs.shaping.sets->stage[4], words(state, settings.centerShelf.enabled != 0).third)),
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

  // The state words again for the next block of the call, where the record's words have moved away from
  // the registers' (a flush step, a heal); the coefficients and settings stay.
  void reload(const VirtualizerCoeffs& coeffs, const VirtualizerState& state) noexcept {
    const Words w = words(state, shelfOn);
    first.load(w.first);
    second.load(w.second);
    third.load(w.third);
    correction.load(coeffs.shaping, state.shaping.correction);
  }

  // Four samples of the planes, from frame i on, in place: the same values as four steps. What does not
  // recurse (the inputs' sums and differences, the mixes after the sections) runs across the four samples,
  // one sample per lane; the sections run sample after sample, the four samples' inputs and outputs turned
  // between the two layouts. Not for loops with the difference feed's correction, which recurses on a mix.
  void step4(float* const* p, int32_t i) noexcept {
    static_assert(!S::correctedDifference, "the correction recurses on the difference mix");
    auto load = [i](const float* plane) { return load4(plane + i); };
    auto store = [i](float* plane, Lanes4 v) { store4(plane + i, v); };
    const Lanes4 l = load(p[kPlaneL]);
    const Lanes4 r = load(p[kPlaneR]);
    const Lanes4 lfe = load(p[kPlaneLfe]);
    const Lanes4 sum = l + r;
    const Lanes4 diff = l - r;
    const Lanes4 ls = S::synth ? diff : load(p[kPlaneLs]);
    const Lanes4 rs = S::synth ? -diff : load(p[kPlaneRs]);
    const Lanes4 surroundDiffIn = ls - rs;
    const Lanes4 surroundSumIn = rs + ls;
    const Lanes4 center0 = (S::hasCenter ? load(p[kPlaneC]) : sum) * splat(centerGain);

    // The sections' inputs, sample by sample: rows k of in1 are {diff * diffGain, surroundDiffIn,
    // surroundSumIn, center0} of sample k; the second set takes lanes 1 and 2 of them in its lanes 0 and 1.
    Lanes4 in[4] = {diff * splat(diffGain), surroundDiffIn, surroundSumIn, center0};
    transpose(in[0], in[1], in[2], in[3]);
    Lanes4 y1[4], y2[4], y3[4];
    for (int k = 0; k < 4; ++k) {
      y1[k] = first.step(in[k]);
      y2[k] = second.step(shuffle<1, 2, 4, 4>(in[k], Lanes4{}));
      y3[k] = third.step(shuffle<0, 0, 1, 2>(y1[k]));
    }
    // Back across the samples: lane k of each row is sample k.
    transpose(y1[0], y1[1], y1[2], y1[3]);
    transpose(y2[0], y2[1], y2[2], y2[3]);
    transpose(y3[0], y3[1], y3[2], y3[3]);

    const Lanes4 difference = y3[1] + (y1[0] * splat(broadband) + y3[0] * splat(lowBand));
    Lanes4 center = shelfOn ? y1[3] * splat(shelfScale) + center0 : center0;
    if constexpr (S::centerOut) {
      store(p[kPlaneC], center);
      center = center * splat(kCenterToFront);
    }
    if constexpr (S::hasCenter) center = sum * splat(kCenterFromSum) + center;
    if constexpr (S::stereoOut) center = lfe + center;

    const Lanes4 surroundDiff =
        (y2[0] * splat(shaping::kSurroundLowBand) + y3[2] * splat(shaping::kSurroundTopBand)) *
        splat(surroundDiffGain);
    const Lanes4 surroundSum =
        S::synth ? Lanes4{}
                 : (y2[1] * splat(shaping::kSurroundLowBand) + y3[3] * splat(shaping::kSurroundTopBand)) *
                       splat(surroundSumGain);

    Lanes4 lo = (l * splat(kFrontDirect) + center) + difference;
    Lanes4 ro = (r * splat(kFrontDirect) - difference) + center;
    const Lanes4 a = (ls * splat(kSurroundDirect) + surroundSum) + surroundDiff;
    const Lanes4 outLs = a + a * splat(surroundLevel);
    const Lanes4 d = (rs * splat(kSurroundDirect) - surroundDiff) + surroundSum;
    const Lanes4 outRs = d + d * splat(surroundLevel);
    if constexpr (S::stereoOut) {
      lo = outLs + lo;
      ro = outRs + ro;
    }
    store(p[kPlaneL], lo);
    store(p[kPlaneR], ro);
    store(p[kPlaneLs], outLs);
    store(p[kPlaneRs], outRs);
    if constexpr (S::multiOut) store(p[kPlaneLfe], ((surroundSum + lfe) + center) * splat(kLfeMix));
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

  // The words back into the record; true when a flush step changed one (the registers are stale then).
  bool finish(VirtualizerState& state) const noexcept {
    bool moved = correction.finish(state.shaping.correction);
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
      moved = flushStep(state.centerShelf.flushRing) || moved;
    }
    return moved;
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
// The two bass enhancers run in a pass of their own before the rest (bassPass, then step per sample): their
// gain servos are the longest recursions of the network, and in a loop of their own the processor overlaps
// the servo of one sample with the filters of the next ones, where beside the biquads it waits.
template <class S>
struct OutputBlocks {
  // Both enhancers run: they advance as a pair in lanes.
  static constexpr bool kPair = S::frontBassOn && S::multiOut && S::lfeBass;
  struct NoPair {
    NoPair(const bass::Runner&, const bass::Runner&) noexcept {}
  };
  using Pair = std::conditional_t<kPair, bass::PairRunner, NoPair>;

  bass::Runner frontBass, lfeBass;
  Pair pair;
  crossover::HighpassLanes first;
  BiquadLanes second;
  Lanes4 presenceScale;
  boosts::Runner<PresenceKind> centerPresence;
  bool presenceOn[2];
  bool centerPresenceOn;

  // The state words of the lanes beside the crossover's: a lane whose words the route does not store back
  // (a presence boost that is off, the C high-pass without a C output, the LFE low-pass where the enhancer
  // or no LFE output takes its place) runs zeros instead; its output is not used, and its registers stay
  // valid from block to block.
  struct SecondWords {
    const float* words[4];
  };
  static SecondWords secondWords(const VirtualizerSettings& settings, const VirtualizerState& state) noexcept {
    return {{settings.stereoPath.leftPresence.enabled != 0 ? state.stereoPath.leftPresence.sectionState : nullptr,
             settings.stereoPath.rightPresence.enabled != 0 ? state.stereoPath.rightPresence.sectionState : nullptr,
             S::centerOut ? state.crossover.words[kXoverC] : nullptr,
             S::multiOut && !S::lfeBass ? state.crossover.words[kXoverLfe] : nullptr}};
  }
  static BiquadLanes secondLanes(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
                                 const VirtualizerState& state) noexcept {
    const SecondWords w = secondWords(settings, state);
    const BiquadCoeffs* const sets[4] = {w.words[0] ? &coeffs.stereoPath.presence.table->section : nullptr,
                                         w.words[1] ? &coeffs.stereoPath.presence.table->section : nullptr,
                                         w.words[2] ? crossover::laneHighpass(coeffs.crossover) : nullptr,
                                         w.words[3] ? crossover::laneLowpass(coeffs.crossover) : nullptr};
    return BiquadLanes(sets, w.words);
  }

  // The network hands the enhancers an unscaled signal.
  OutputBlocks(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
               const VirtualizerState& state) noexcept
      : frontBass(settings.stereoPath.bass, coeffs.stereoPath.bass, state.stereoPath.bass, 0.0f),
        lfeBass(settings.lfeBass, coeffs.lfeBass, state.lfeBass, 0.0f),
        pair(frontBass, lfeBass),
        first(coeffs.crossover, state.crossover.words, S::frontCrossover),
        second(secondLanes(settings, coeffs, state)),
        presenceScale{settings.stereoPath.leftPresence.level * PresenceKind::kScale,
                      settings.stereoPath.rightPresence.level * PresenceKind::kScale, 0.0f, 0.0f},
        centerPresence(settings.centerPresence, coeffs.centerPresence, state.centerPresence),
        presenceOn{settings.stereoPath.leftPresence.enabled != 0, settings.stereoPath.rightPresence.enabled != 0},
        centerPresenceOn(S::centerOut && settings.centerPresence.enabled != 0) {}

  // The state words again for the next block of the call, where the record's words have moved away from
  // the registers' (a flush step, a heal); the coefficients and settings stay.
  void reload(const VirtualizerSettings& settings, const VirtualizerCoeffs& coeffs,
              const VirtualizerState& state) noexcept {
    if constexpr (S::frontBassOn) {
      frontBass = bass::Runner(settings.stereoPath.bass, coeffs.stereoPath.bass, state.stereoPath.bass, 0.0f);
    }
    if constexpr (S::multiOut && S::lfeBass) {
      lfeBass = bass::Runner(settings.lfeBass, coeffs.lfeBass, state.lfeBass, 0.0f);
    }
    if constexpr (kPair) pair = Pair(frontBass, lfeBass);
    first.load(state.crossover.words);
    second.load(secondWords(settings, state).words);
    if (centerPresenceOn) {
      centerPresence =
          boosts::Runner<PresenceKind>(settings.centerPresence, coeffs.centerPresence, state.centerPresence);
    }
  }

  // Whether the route runs an enhancer, and so a bass pass.
  static constexpr bool kBassPass = S::frontBassOn || (S::multiOut && S::lfeBass);

  // The enhancers on the planes of a block: the front pair's bass signal added back to L and R, the LFE
  // plane's replaced by its enhancer's bass signal of the halved plane.
  void bassPass(float* l, float* r, float* lfe, int32_t n) noexcept {
    if constexpr (kPair) {
      for (int32_t i = 0; i < n; ++i) {
        const float half = lfe[i] * kLfeMix;
        Lanes4 a{l[i], half, 0.0f, 0.0f};
        Lanes4 b{r[i], half, 0.0f, 0.0f};
        const Lanes4 w = pair.step(a, b);
        l[i] = a[0] + w[0];
        r[i] = w[0] + b[0];
        lfe[i] = w[1];
      }
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      if constexpr (S::frontBassOn) {
        float lo = l[i];
        float ro = r[i];
        const float w = frontBass.step(lo, ro);
        l[i] = lo + w;
        r[i] = w + ro;
      }
      if constexpr (S::multiOut && S::lfeBass) {
        float half = lfe[i] * kLfeMix;
        float copy = half;
        lfe[i] = lfeBass.step(half, copy);
      }
    }
  }

  // The rest of the blocks for one sample, after the bass pass.
  void step(Frame& x) noexcept {
    float lo = x.l;
    float ro = x.r;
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
      if constexpr (!S::lfeBass) x.lfe = -y2[3];  // else the bass pass has put the enhancer's signal there
      x.ls = y1[2];
      x.rs = y1[3];
    }
    if constexpr (S::centerOut) {
      const float co = y2[2];
      x.c = centerPresenceOn ? centerPresence.step(co) + co : co;
    }
  }

  // The words back into the record; true when a flush step changed one (the registers are stale then).
  bool finish(VirtualizerState& state) const noexcept {
    bool moved = false;
    if constexpr (kPair) {
      bass::Runner front = frontBass, low = lfeBass;
      pair.split(front, low);
      moved = front.finish(state.stereoPath.bass);
      moved = low.finish(state.lfeBass) || moved;
    } else if constexpr (S::frontBassOn) {
      moved = frontBass.finish(state.stereoPath.bass);
    }
    if constexpr (S::frontCrossover) first.storeFront(state.crossover.words);
    BoostState<PresenceKind>* const presence[2] = {&state.stereoPath.leftPresence, &state.stereoPath.rightPresence};
    for (int k = 0; k < 2; ++k) {
      if (presenceOn[k]) {
        second.store(k, presence[k]->sectionState);
        moved = flushStep(presence[k]->flushRing) || moved;
      }
    }
    if constexpr (S::multiOut) {
      if constexpr (S::lfeBass) {
        if constexpr (!kPair) moved = lfeBass.finish(state.lfeBass) || moved;
      } else {
        second.store(3, state.crossover.words[kXoverLfe]);
      }
      first.storeSurround(state.crossover.words);
    }
    if constexpr (S::centerOut) second.store(2, state.crossover.words[kXoverC]);
    if (centerPresenceOn) moved = centerPresence.finish(state.centerPresence) || moved;
    return moved;
  }
};

// The virtual-surround network on the planes L, R, Ls, Rs, C and LFE, block after block of the call: the
// feeds of every sample of a block in one pass, then the bass enhancers in a second and the other output
// blocks in a third (one pass for all holds more state than the registers do, and the spilled words
// lengthen the servo's recursion). The coefficients and settings are loaded once for the call. The state
// words stay in the lanes and runners from block to block; at every block's end they are stored in the
// state record as they would be between calls (then flushed, tested, healed there), and loaded again only
// when the record no longer holds what the registers do: a flush step zeroed a word, or the block's drain
// put every state back at rest.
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
  // Whether the record's words have moved away from the registers' since the last block.
  bool stale = false;
  for (; n >= 0; n = io.fill(p)) {
    if (stale) {
      feeds.reload(coeffs, state);
      blocks.reload(settings, coeffs, state);
    }
    int32_t i = 0;
    int32_t bassed = 0;  // frames the bass pass has taken
    if constexpr (!S::correctedDifference) {
      for (; i + 4 <= n; i += 4) {
        feeds.step4(p, i);
        // The enhancers one group behind the feeds: the servo's recursion of one group runs beside the
        // feeds of the next. (The crossover of double-precision sets, between the two passes, takes none of
        // the planes an enhancer takes.)
        if constexpr (OutputBlocks<S>::kBassPass) {
          if (i >= 4) {
            blocks.bassPass(l + i - 4, r + i - 4, lfe + i - 4, 4);
            bassed = i;
          }
        }
      }
    }
    for (; i < n; ++i) {
      Frame x{l[i], r[i], S::synth ? 0.0f : ls[i], S::synth ? 0.0f : rs[i], S::hasCenter ? c[i] : 0.0f, lfe[i]};
      feeds.step(x);
      l[i] = x.l;
      r[i] = x.r;
      ls[i] = x.ls;
      rs[i] = x.rs;
      if constexpr (S::centerOut) c[i] = x.c;
      if constexpr (S::multiOut) lfe[i] = x.lfe;
    }
    stale = feeds.finish(state);
    if constexpr (S::multiOut) {
      if (coeffs.crossover.sets->wideState)
        crossover::runWide<S::frontCrossover, !S::lfeBass, S::centerOut>(coeffs.crossover,
                                                                         state.crossover.wide, p, n);
    }
    if constexpr (OutputBlocks<S>::kBassPass) blocks.bassPass(l + bassed, r + bassed, lfe + bassed, n - bassed);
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
    stale = blocks.finish(state) || stale;
    // Exactly one step of the virtualizer's own ring per block.
    stale = flushStep(state.flushRing) || stale;
    const uint32_t rests = state.rests;
    io.drain(p, n);
    stale = stale || state.rests != rests;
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
  state.rests += 1;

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
