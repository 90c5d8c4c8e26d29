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
  void step(float&, float&) noexcept {}
  void finish(SpatialState&) const noexcept {}
};

// Steps 1 to 3 in one pass: the bass signal of each sample into low, the spatial output onto l and r.
template <class Spatial>
void bassAndSpatialPass(const StereoPathSettings& sp, const StereoPathCoeffs& sc, StereoPathState& ss, float* l,
                        float* r, float* low, int32_t n, bool limiterOn, bool bassOn) noexcept {
  // The bass enhancer's envelope sees the scaled signal, so it is scaled back by the inverse.
  bass::Runner bass(sp.bass, sc.bass, ss.bass, limiterOn ? kPostScale : 0.0f);
  Spatial spatial(sp.spatial, sc.spatial, ss.spatial);
  for (int32_t i = 0; i < n; ++i) {
    float lo = l[i];
    float ro = r[i];
    if (limiterOn) {
      lo = lo * kPreScale;
      ro = ro * kPreScale;
    }
    low[i] = bassOn ? bass.step(lo, ro) : 0.0f;
    spatial.step(lo, ro);
    l[i] = lo;
    r[i] = ro;
  }
  if (bassOn) bass.finish(ss.bass);
  spatial.finish(ss.spatial);
}

// Steps 4 to 10 in a second pass: the presence pair and the shelf pair each in lanes of one register.
void boostAndLimitPass(const StereoPathSettings& sp, const StereoPathCoeffs& sc, StereoPathState& ss, float* l,
                       float* r, const float* low, int32_t n, bool limiterOn, bool bassOn, bool inverted) noexcept {
  const bool presenceOn[2] = {sp.leftPresence.enabled != 0, sp.rightPresence.enabled != 0};
  const bool shelfOn[2] = {sp.leftShelf.enabled != 0, sp.rightShelf.enabled != 0};
  const BiquadCoeffs* const presenceSets[4] = {&sc.presence.table->section, &sc.presence.table->section, nullptr,
                                               nullptr};
  const float* const presenceWords[4] = {ss.leftPresence.sectionState, ss.rightPresence.sectionState, nullptr,
                                         nullptr};
  const FirstOrderCoeffs* const shelfSets[4] = {&sc.shelf.table->section, &sc.shelf.table->section, nullptr,
                                                nullptr};
  const float* const shelfWords[4] = {ss.leftShelf.sectionState, ss.rightShelf.sectionState, nullptr, nullptr};
  BiquadLanes presence(presenceSets, presenceWords);
  FirstOrderLanes shelf(shelfSets, shelfWords);
  const Lanes4 presenceScale{sp.leftPresence.level * PresenceKind::kScale,
                             sp.rightPresence.level * PresenceKind::kScale, 0.0f, 0.0f};
  const Lanes4 shelfScale{sp.leftShelf.level * ShelfKind::kScale, sp.rightShelf.level * ShelfKind::kScale, 0.0f,
                          0.0f};
  limiter::Runner limit(sp.limiter, sc.limiter, ss.limiter);
  for (int32_t i = 0; i < n; ++i) {
    const float al = l[i];
    const float ar = r[i];
    const Lanes4 x{al, ar, 0.0f, 0.0f};
    const Lanes4 p = presence.step(x) * presenceScale;
    const Lanes4 h = shelf.step(x) * shelfScale;
    float lo = al;
    float ro = ar;
    if (bassOn) {
      if (inverted) {
        lo = low[i] - lo;
        ro = low[i] - ro;
      } else {
        lo = low[i] + lo;
        ro = low[i] + ro;
      }
    }
    if (presenceOn[0]) lo = p[0] + lo;
    if (presenceOn[1]) ro = p[1] + ro;
    if (shelfOn[0]) lo = h[0] + lo;
    if (shelfOn[1]) ro = h[1] + ro;
    if (limiterOn) {
      limit.step(lo, ro);
      lo = lo * kPostScale;
      ro = ro * kPostScale;
    }
    l[i] = lo;
    r[i] = ro;
  }
  BoostState<PresenceKind>* const presenceStates[2] = {&ss.leftPresence, &ss.rightPresence};
  BoostState<ShelfKind>* const shelfStates[2] = {&ss.leftShelf, &ss.rightShelf};
  for (int k = 0; k < 2; ++k) {
    if (presenceOn[k]) {
      presence.store(k, presenceStates[k]->sectionState);
      flushStep(presenceStates[k]->flushRing);
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (shelfOn[k]) {
      shelf.store(k, shelfStates[k]->sectionState);
      flushStep(shelfStates[k]->flushRing);
    }
  }
  if (limiterOn) limit.finish(ss.limiter);
}

// The whole chain, sample by sample in two passes so that the recursions of the blocks overlap; each value
// is the one the block-by-block order gives, in the same operations:
//   1. pre-scale (with the limiter);
//   2. bass enhancer: the low band of L + R leaves both channels, the bass signal is set aside;
//   3. spatial processor;
//   4. the boosts of each side work from the spatial output, taken before the bass signal and the polarity
//      rule touch the channels;
//   5. the bass signal back onto both channels; the mono band mode on speakers combines the channels in
//      opposite polarity to it (the rule follows the mode setting even while the processor is off);
//   6 to 9. presence and shelf boosts of each side added;
//   10. limiter, then the post-scale.
template <class Spatial>
void runChain(const StereoPathSettings& sp, const StereoPathCoeffs& sc, StereoPathState& ss, float* l, float* r,
              int32_t n) noexcept {
  const bool limiterOn = sp.limiter.enabled != 0;
  const bool bassOn = sp.bass.enabled != 0;
  const bool inverted = sp.spatial.mode == SpatialMode::kMonoBand && sp.spatial.headphone == 0;

  float low[kBlockFrames];
  bassAndSpatialPass<Spatial>(sp, sc, ss, l, r, low, n, limiterOn, bassOn);
  boostAndLimitPass(sp, sc, ss, l, r, low, n, limiterOn, bassOn, inverted);
}

}  // namespace

void runStereoPath(const StereoPathSettings& sp, const StereoPathCoeffs& sc, StereoPathState& ss, float* l,
                   float* r, int32_t n) noexcept {
  // Unbound (the blocks are bound together): there are no coefficients to run on, and the engine never
  // calls the path then.
  if (sc.spatial.table == nullptr) return;
  // An empty block writes nothing, but the blocks still take their flush steps.
  const int32_t len = n > 0 ? n : 0;
  if (sp.spatial.enabled == 0) {
    runChain<NoSpatial>(sp, sc, ss, l, r, len);
    return;
  }
  switch (spatial::effectiveMode(sp.spatial)) {
    case SpatialMode::kMidSide: runChain<spatial::MidSideRunner>(sp, sc, ss, l, r, len); break;
    case SpatialMode::kMonoBand: runChain<spatial::MonoBandRunner>(sp, sc, ss, l, r, len); break;
    case SpatialMode::kCrossFeed: runChain<spatial::CrossFeedRunner>(sp, sc, ss, l, r, len); break;
  }
}

}  // namespace orla
