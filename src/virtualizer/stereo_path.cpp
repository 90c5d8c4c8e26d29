#include "virtualizer/stereo_path.h"

#include "blocks/buffer_ops.h"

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
  bass::resetState(ss.bass);
  boosts::resetState(ss.leftShelf);
  boosts::resetState(ss.rightShelf);
  limiter::resetState(ss.limiter);
  spatial::resetState(ss.spatial);
  boosts::resetState(ss.leftPresence);
  boosts::resetState(ss.rightPresence);
}

void runStereoPath(const StereoPathSettings& sp, const StereoPathCoeffs& sc, StereoPathState& ss, float* work,
                   float* l, float* r, int32_t n) noexcept {
  // Unbound (the blocks are bound together): there are no coefficients to run on, and the engine never
  // calls the path then.
  if (sc.spatial.table == nullptr) return;
  // An empty block writes nothing, but the blocks still take their flush steps.
  const int32_t len = n > 0 ? n : 0;
  float* w0 = work;
  float* w1 = work + 1 * len;
  float* w2 = work + 2 * len;
  float* w3 = work + 3 * len;
  float* w5 = work + 5 * len;

  // 1. Pre-scale. The bass enhancer's envelope sees the scaled signal, so it is scaled back by the inverse.
  const bool limiterOn = sp.limiter.enabled != 0;
  if (limiterOn) {
    scaleRun(l, kPreScale, len);
    scaleRun(r, kPreScale, len);
  }
  const float envelopeScale = limiterOn ? kPostScale : 0.0f;

  // 2. Bass enhancer: the low band of L + R leaves both channels; the bass signal is parked in W5 because
  //    the spatial processor uses W0 to W4.
  const bool bassOn = sp.bass.enabled != 0;
  if (bassOn) {
    bass::process(sp.bass, sc.bass, ss.bass, envelopeScale, n, l, r, work);
    copyRun(w5, w0, len);
  }

  // 3. Spatial processor, in place on L and R.
  if (sp.spatial.enabled != 0) spatial::process(sp.spatial, sc.spatial, ss.spatial, n, l, r, work);

  // 4. The boosts of each side work from copies of the spatial output, taken before the bass signal and
  //    the polarity rule touch the channels.
  copyRun(w0, l, len);
  copyRun(w2, l, len);
  copyRun(w1, r, len);
  copyRun(w3, r, len);

  // 5. Bass signal back onto both channels. The mono band mode on speakers combines the channels in
  //    opposite polarity to the bass signal; the rule follows the mode setting even while the spatial
  //    processor is switched off.
  if (bassOn) {
    if (sp.spatial.mode == SpatialMode::kMonoBand && sp.spatial.headphone == 0) {
      for (int32_t i = 0; i < len; ++i) {
        l[i] = w5[i] - l[i];
        r[i] = w5[i] - r[i];
      }
    } else {
      for (int32_t i = 0; i < len; ++i) {
        l[i] = w5[i] + l[i];
        r[i] = w5[i] + r[i];
      }
    }
  }

  // 6, 7. Presence pair.
  if (sp.leftPresence.enabled != 0) {
    boosts::process(sp.leftPresence, sc.presence, ss.leftPresence, w2, n);
    addRuns(l, w2, l, len);
  }
  if (sp.rightPresence.enabled != 0) {
    boosts::process(sp.rightPresence, sc.presence, ss.rightPresence, w3, n);
    addRuns(r, w3, r, len);
  }

  // 8, 9. Shelf pair, from the same copies of the spatial output as the presence pair.
  if (sp.leftShelf.enabled != 0) {
    copyRun(w2, w0, len);
    boosts::process(sp.leftShelf, sc.shelf, ss.leftShelf, w2, n);
    addRuns(l, w2, l, len);
  }
  if (sp.rightShelf.enabled != 0) {
    copyRun(w3, w1, len);
    boosts::process(sp.rightShelf, sc.shelf, ss.rightShelf, w3, n);
    addRuns(r, w3, r, len);
  }

  // 10. Limiter, then the post-scale.
  if (limiterOn) {
    limiter::process(sp.limiter, sc.limiter, ss.limiter, n, l, r);
    scaleRun(l, kPostScale, len);
    scaleRun(r, kPostScale, len);
  }
}

}  // namespace orla
