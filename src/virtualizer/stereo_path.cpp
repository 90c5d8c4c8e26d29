#include "virtualizer/stereo_path.h"

#include "blocks/lanes.h"
#include "virtualizer/plane_layout.h"


namespace orla {

namespace {

// The chain runs at a quarter of the signal level so that the limiter's threshold of 0.25 sits at full
// scale; the post-scale restores the level. Both factors are powers of two, so the scalings are exact.
constexpr float kPreScale = 0.25f;
constexpr float kPostScale = 4.0f;

}  // namespace

void loadStereoPathDefaults(StereoPathSettings& sp) noexcept {
  bass::defaults(sp.bass);
  boosts::defaults(sp.leftShelf);
  boosts::defaults(sp.rightShelf);
  limiter::defaults(sp.limiter);
  spatial::defaults(sp.spatial);
  boosts::defaults(sp.leftPresence);
  boosts::defaults(sp.rightPresence);
}

void resetStereoPathState(StereoPathState& ss) noexcept {
  forEachRecord(ss, [](const char*, uint32_t, auto& record) { resetRecord(record); });
}

namespace {

// The pair passes the spatial stage unchanged while the processor is switched off.
struct NoSpatial {
  NoSpatial(const SpatialSettings&, const SpatialCoeffs&, const SpatialState&) noexcept {}
  void load(const SpatialState&) noexcept {}
  void step(float&, float&) noexcept {}
  void finish(SpatialState&) const noexcept {}
};

// Which of the blocks that can be switched off run: every one (the defaults, whose loops then test
// nothing), or as the settings say.
template <bool every>
struct Switches {
  explicit Switches(const StereoPathSettings&) noexcept {}
  static constexpr bool limiter = true;
  static constexpr bool bass = true;
  static constexpr bool presence[2] = {true, true};
  static constexpr bool shelf[2] = {true, true};
};
template <>
struct Switches<false> {
  explicit Switches(const StereoPathSettings& sp) noexcept
      : limiter(sp.limiter.enabled != 0),
        bass(sp.bass.enabled != 0),
        presence{sp.leftPresence.enabled != 0, sp.rightPresence.enabled != 0},
        shelf{sp.leftShelf.enabled != 0, sp.rightShelf.enabled != 0} {}
  bool limiter, bass, presence[2], shelf[2];
};

bool everyBlockOn(const StereoPathSettings& sp) noexcept {
  return sp.limiter.enabled != 0 && sp.bass.enabled != 0 && sp.leftPresence.enabled != 0 &&
         sp.rightPresence.enabled != 0 && sp.leftShelf.enabled != 0 && sp.rightShelf.enabled != 0;
}

// The whole chain held in registers for a run of samples: steps 1 to 3 of every sample in a first pass,
// steps 4 to 10 in a second, so that the recursions of the blocks overlap (one pass for all holds more
// state than the registers do); with every block on, the LFE plane and the pre-scale of the whole run go
// first, four samples to a register. Each value is the one the block-by-block order gives, in the same
// operations:
//   1. pre-scale (with the limiter);
//   2. bass enhancer: the low band of L + R leaves both channels; its band and servo gain are set aside, and
//      the second pass forms the bass signal from them (the product with the gain off the servo's
//      recursion);
//   3. spatial processor;
//   4. the boosts of each side work from the spatial output, taken before the bass signal and the polarity
//      rule touch the channels;
//   5. the bass signal back onto both channels; the mono band mode on speakers combines the channels in
//      opposite polarity to it (the rule follows the mode setting even while the processor is off);
//   6 to 9. presence and shelf boosts of each side added (the presence pair and the shelf pair each in
//      lanes of one register);
//   10. limiter, then the post-scale.
// The settings and coefficients are loaded once; load takes the state words again for the next run,
// finish stores them and takes every block's flush step.
template <class Spatial, bool every>
struct Chain {
  Switches<every> on;
  bool inverted;
  bass::Runner bass;
  Spatial spatial;
  BiquadLanes presence;
  FirstOrderLanes shelf;
  Lanes4 presenceScale, shelfScale;
  limiter::Runner limit;

  static BiquadLanes presenceLanes(const StereoPathCoeffs& sc, const StereoPathState& ss) noexcept {
    const BiquadCoeffs* const sets[4] = {&sc.presence.table->section, &sc.presence.table->section, nullptr,
                                         nullptr};
    const float* const words[4] = {ss.leftPresence.sectionState, ss.rightPresence.sectionState, nullptr,
                                   nullptr};
    return BiquadLanes(sets, words);
  }
  static FirstOrderLanes shelfLanes(const StereoPathCoeffs& sc, const StereoPathState& ss) noexcept {
    const FirstOrderCoeffs* const sets[4] = {&sc.shelf.table->section, &sc.shelf.table->section, nullptr,
                                             nullptr};
    const float* const words[4] = {ss.leftShelf.sectionState, ss.rightShelf.sectionState, nullptr, nullptr};
    return FirstOrderLanes(sets, words);
  }

  // The bass enhancer's envelope sees the scaled signal, so it is scaled back by the inverse.
  Chain(const StereoPathSettings& sp, const StereoPathCoeffs& sc, const StereoPathState& ss) noexcept
      : on(sp),
        inverted(sp.spatial.mode == SpatialMode::kMonoBand && sp.spatial.headphone == 0),
        bass(sp.bass, sc.bass, ss.bass, on.limiter ? kPostScale : 0.0f),
        spatial(sp.spatial, sc.spatial, ss.spatial),
        presence(presenceLanes(sc, ss)),
        shelf(shelfLanes(sc, ss)),
        presenceScale{sp.leftPresence.level * PresenceKind::kScale, sp.rightPresence.level * PresenceKind::kScale,
                      0.0f, 0.0f},
        shelfScale{sp.leftShelf.level * ShelfKind::kScale, sp.rightShelf.level * ShelfKind::kScale, 0.0f, 0.0f},
        limit(sp.limiter, sc.limiter, ss.limiter) {}

  void load(const StereoPathState& ss) noexcept {
    bass.load(ss.bass);
    spatial.load(ss.spatial);
    // The lanes' words as whole registers (the unused lanes run zeros).
    const float* const pl = ss.leftPresence.sectionState;
    const float* const pr = ss.rightPresence.sectionState;
    presence.s0 = Lanes4{pl[0], pr[0], 0.0f, 0.0f};
    presence.s1 = Lanes4{pl[1], pr[1], 0.0f, 0.0f};
    shelf.s = Lanes4{ss.leftShelf.sectionState[0], ss.rightShelf.sectionState[0], 0.0f, 0.0f};
    limit.load(ss.limiter);
  }

  // What the first pass leaves of a sample for the second.
  struct Left {
    Lanes4 x;                 // the spatial output in lanes 0 and 1 (2 and 3 at zero)
    bass::Runner::Band band;  // the enhancer's band and servo gain, from which the second pass forms the
    float gain;               // bass signal (left unset while the enhancer is off)
  };

  // Steps 1 to 3 of one sample on l and r (prescaled: step 1 already taken).
  template <bool prescaled = false>
  void front(float l, float r, Left& left) noexcept {
    float lo = l;
    float ro = r;
    if (!prescaled && on.limiter) {
      lo = lo * kPreScale;
      ro = ro * kPreScale;
    }
    if (on.bass) {
      left.band = bass.filter(lo, ro);
      left.gain = bass.servo();
    }
    spatial.step(lo, ro);
    left.x = Lanes4{lo, ro, 0.0f, 0.0f};
  }

  // The bass signal and steps 4 to 10 of one sample, from what front left; the output pair on l and r.
  // invert: the polarity rule, as inverted says (a parameter so that the loop holds no test of it).
  template <bool invert>
  void back(const Left& left, float& l, float& r) noexcept {
    const Lanes4 x = left.x;
    const float low = on.bass ? bass.bassOf(left.band, left.gain) : 0.0f;
    const Lanes4 p = presence.step(x) * presenceScale;
    const Lanes4 h = shelf.step(x) * shelfScale;
    float lo, ro;
    if constexpr (every) {
      // Both channels in lanes 0 and 1 of one register: lane by lane the sums below (lanes 2 and 3 are
      // not used).
      const Lanes4 w = splat(low);
      Lanes4 v = invert ? w - x : w + x;
      v = p + v;
      v = h + v;
      lo = v[0];
      ro = v[1];
    } else {
      lo = x[0];
      ro = x[1];
      if (on.bass) {
        if (invert) {
          lo = low - lo;
          ro = low - ro;
        } else {
          lo = low + lo;
          ro = low + ro;
        }
      }
      if (on.presence[0]) lo = p[0] + lo;
      if (on.presence[1]) ro = p[1] + ro;
      if (on.shelf[0]) lo = h[0] + lo;
      if (on.shelf[1]) ro = h[1] + ro;
    }
    if (on.limiter) {
      limit.step(lo, ro);
      lo = lo * kPostScale;
      ro = ro * kPostScale;
    }
    l = lo;
    r = ro;
  }

  void finish(StereoPathState& ss) const noexcept {
    if (on.bass) bass.finish(ss.bass);
    spatial.finish(ss.spatial);
    BoostState<PresenceKind>* const presenceStates[2] = {&ss.leftPresence, &ss.rightPresence};
    BoostState<ShelfKind>* const shelfStates[2] = {&ss.leftShelf, &ss.rightShelf};
    for (int k = 0; k < 2; ++k) {
      if (on.presence[k]) {
        presence.store(k, presenceStates[k]->sectionState);
        flushStep(presenceStates[k]->flushRing);
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (on.shelf[k]) {
        shelf.store(k, shelfStates[k]->sectionState);
        flushStep(shelfStates[k]->flushRing);
      }
    }
    if (on.limiter) limit.finish(ss.limiter);
  }
};

// One block of n samples on l and r from the state record, with the LFE plane added to both channels
// first when there is one; the block's words go back to the record. The chain works on a copy of the
// loaded one, which the compiler keeps in registers.
template <class Spatial, bool every, bool withLfe>
void runBlock(const Chain<Spatial, every>& loaded, StereoPathState& ss, float* l, float* r, const float* lfe,
              int32_t n) noexcept {
  Chain<Spatial, every> chain = loaded;
  chain.load(ss);
  typename Chain<Spatial, every>::Left left[kBlockFrames];
  if constexpr (every && withLfe) {
    // The LFE plane and the pre-scale (the limiter runs) for the whole block first, four samples to a
    // register.
    auto prepare = [=](int32_t i) {
      l[i] = (l[i] + lfe[i]) * kPreScale;
      r[i] = (r[i] + lfe[i]) * kPreScale;
    };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const Lanes4 low4 = load4(lfe + i);
      store4(l + i, (load4(l + i) + low4) * splat(kPreScale));
      store4(r + i, (load4(r + i) + low4) * splat(kPreScale));
    }
    for (; i < n; ++i) prepare(i);
    for (int32_t i = 0; i < n; ++i) chain.template front<true>(l[i], r[i], left[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) {
      float lo = l[i];
      float ro = r[i];
      if constexpr (withLfe) {
        lo = lo + lfe[i];
        ro = ro + lfe[i];
      }
      chain.front(lo, ro, left[i]);
    }
  }
  if (chain.inverted) {
    for (int32_t i = 0; i < n; ++i) chain.template back<true>(left[i], l[i], r[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) chain.template back<false>(left[i], l[i], r[i]);
  }
  chain.finish(ss);
}

template <class T, bool every>
struct Kind {
  using Spatial = T;
  static constexpr bool kEvery = every;
};

// f(Kind<Spatial, every>) with the runner of the processor's mode (NoSpatial while it is switched off) and
// whether every block runs.
template <bool every, class F>
void withSpatial(const SpatialSettings& settings, F&& f) noexcept {
  if (settings.enabled == 0) {
    f(Kind<NoSpatial, every>{});
    return;
  }
  switch (spatial::effectiveMode(settings)) {
    case SpatialMode::kMidSide: f(Kind<spatial::MidSideRunner, every>{}); break;
    case SpatialMode::kMonoBand: f(Kind<spatial::MonoBandRunner, every>{}); break;
    case SpatialMode::kCrossFeed: f(Kind<spatial::CrossFeedRunner, every>{}); break;
  }
}
template <class F>
void withChain(const StereoPathSettings& sp, F&& f) noexcept {
  if (everyBlockOn(sp)) {
    withSpatial<true>(sp.spatial, f);
  } else {
    withSpatial<false>(sp.spatial, f);
  }
}

}  // namespace

void runStereoPath(const StereoPathSettings& sp, const StereoPathCoeffs& sc, StereoPathState& ss, float* l,
                   float* r, int32_t n) noexcept {
  // Unbound (the blocks are bound together): there are no coefficients to run on, and the engine never
  // calls the path then.
  if (sc.spatial.table == nullptr) return;
  // An empty block writes nothing, but the blocks still take their flush steps.
  const int32_t len = n > 0 ? n : 0;
  withChain(sp, [&](auto kind) {
    using K = decltype(kind);
    const Chain<typename K::Spatial, K::kEvery> chain(sp, sc, ss);
    runBlock<typename K::Spatial, K::kEvery, false>(chain, ss, l, r, nullptr, len);
  });
}

void runStereoPathBlocks(const StereoPathSettings& sp, const StereoPathCoeffs& sc, StereoPathState& ss,
                         float* const* planes, BlockStream& io) noexcept {
  if (sc.spatial.table == nullptr) return;
  float* const l = planes[kPlaneL];
  float* const r = planes[kPlaneR];
  const float* const lfe = planes[kPlaneLfe];
  withChain(sp, [&](auto kind) {
    using K = decltype(kind);
    const Chain<typename K::Spatial, K::kEvery> chain(sp, sc, ss);
    for (int32_t n; (n = io.fill(planes)) >= 0;) {
      runBlock<typename K::Spatial, K::kEvery, true>(chain, ss, l, r, lfe, n);
      io.drain(planes, n);
    }
  });
}

}  // namespace orla
