#include "blocks/spatial_processor.h"

namespace orla::spatial {
namespace {

// Per rate class (32 kHz, 44.1 kHz, 48 kHz):
// - difference equalisers: both share the poles (1 - K)/(1 + K) of K = tan(pi 200/fs) and tan(pi 7000/fs);
//   their numerators shape the headphone and speaker difference curves.
// - band sets: band-passes at 3556, 5023 and 7603 Hz with -3 dB bandwidths f0/6, f0/3 and f0/6 and peak
//   gain sqrt(10) - 1; with alpha = (1 - sin wb)/cos wb: c0 = G (1 - alpha)/2, c1 = cos w0 (1 + alpha),
//   c3 = -alpha, c4 = -c0.
// - difference low-cut: c1 = (1 - K)/(1 + K), K = tan(pi 48/fs); c0 puts the zero just outside the unit
//   circle, -18.4 dB at 0 Hz and flat from a few hundred hertz.
// - sum all-pass: a = b = (1 - K)/(1 + K), K = tan(pi 5023/fs), 90 degrees of phase at 5023 Hz.
const RateSets kRateSets[kRateClassCount] = {
    // 32 kHz
    {{-0.780161619f, 1.05997288f, 1.22484255f, -0.0946976542f, -0.561906278f},
     {-1.62673604f, 1.05997288f, 2.55223083f, -0.0946976542f, -1.03367174f},
     {{0.119021058f, 1.44765007f, 0.0f, -0.889911413f, -0.119021058f},
      {0.307636648f, 0.946602583f, 0.0f, -0.7154513f, -0.307636648f},
      {0.240337744f, 0.138432741f, 0.0f, -0.777699471f, -0.240337744f}},
     {-0.998876274f, 0.990619361f},
     {0.300882578f, 0.300882578f}},
    // 44.1 kHz
    {{-0.867702544f, 1.26676118f, 1.48961961f, -0.28657338f, -0.688897192f},
     {-1.79940021f, 1.26676118f, 3.06211901f, -0.28657338f, -1.3245312f},
     {{0.0876438394f, 1.67787313f, 0.0f, -0.918933749f, -0.0876438394f},
      {0.231405243f, 1.34779882f, 0.0f, -0.785961568f, -0.231405243f},
      {0.179475933f, 0.859161615f, 0.0f, -0.833993614f, -0.179475933f}},
     {-0.999184489f, 0.993184447f},
     {0.455683231f, 0.455683231f}},
    // 48 kHz
    {{-0.887783647f, 1.31361115f, 1.54899025f, -0.330681711f, -0.718936026f},
     {-1.83879018f, 1.31361115f, 3.17756891f, -0.330681711f, -1.39205432f},
     {{0.0807816312f, 1.72044361f, 0.0f, -0.925280988f, -0.0807816312f},
      {0.214324757f, 1.42612374f, 0.0f, -0.801760197f, -0.214324757f},
      {0.165947989f, 1.00507116f, 0.0f, -0.846506298f, -0.165947989f}},
     {-0.99925071f, 0.993736446f},
     {0.49127537f, 0.49127537f}},
};

/// Scale of the cross component in the cross-feed mode.
constexpr float kCrossFeedFactor = 2.51f;

// Both outputs are centerLevel * (L + R) plus or minus spaceLevel times the equalised difference.
void processMidSide(const SpatialSettings& settings, SpatialState& state, int32_t n, float* l, float* r,
                    float* w) noexcept {
  float* sum = w;
  float* diff = w + (n > 0 ? n : 0);
  for (int32_t i = 0; i < n; ++i) diff[i] = l[i] - r[i];
  biquadSection(*state.diffCoeffs, state.diffBiquadState, diff, diff, n);
  allpassSection(*state.diffAllpassCoeffs, &state.diffAllpassState, diff, n);
  for (int32_t i = 0; i < n; ++i) sum[i] = r[i] + l[i];
  const float space = settings.spaceLevel;
  const float center = settings.centerLevel;
  for (int32_t i = 0; i < n; ++i) {
    const float a = space * diff[i];
    const float b = center * sum[i];
    l[i] = b + a;
    r[i] = b - a;
  }
}

// Three band slices of the difference over the all-passed sum, the same signal on both outputs.
void processMonoBand(const SpatialSettings& settings, SpatialState& state, int32_t n, float* l, float* r,
                     float* w) noexcept {
  const int32_t len = n > 0 ? n : 0;
  float* s0 = w;
  float* s1 = w + len;
  float* s2 = w + 2 * len;
  float* s3 = w + 3 * len;
  float* s4 = w + 4 * len;
  for (int32_t i = 0; i < n; ++i) {
    s0[i] = l[i] + r[i];
    s1[i] = l[i] - r[i];
  }
  // Sign-inverted first-order all-pass (a - z^-1) / (1 - b z^-1).
  const float a = state.sumSectionCoeffs->a;
  const float b = state.sumSectionCoeffs->b;
  float s = state.sumSectionState;
  for (int32_t i = 0; i < n; ++i) {
    const float x = s0[i];
    const float y = a * x + s;
    s0[i] = y;
    s = b * y - x;
  }
  state.sumSectionState = s;
  biquadSection(*state.bandCoeffs[0], &state.sharedState[0], s1, s2, n);
  biquadSection(*state.bandCoeffs[1], &state.sharedState[2], s1, s3, n);
  biquadSection(*state.bandCoeffs[2], &state.sharedState[4], s1, s4, n);
  const float space = settings.spaceLevel;
  for (int32_t i = 0; i < n; ++i) {
    const float v = ((s4[i] + s3[i]) + s2[i]) * space + s0[i];
    r[i] = v;
    l[i] = v;
  }
}

// Each channel phase-shifted, then the scaled other channel taken away and its own share raised alike.
void processCrossFeed(const SpatialSettings& settings, SpatialState& state, int32_t n, float* l,
                      float* r) noexcept {
  allpassSection(kCrossFeedAllpass[0], &state.sharedState[0], l, n);
  allpassSection(kCrossFeedAllpass[1], &state.sharedState[2], l, n);
  allpassSection(kCrossFeedAllpass[2], &state.sharedState[4], r, n);
  const float gain = state.crossGain;
  const float space = settings.spaceLevel;
  for (int32_t i = 0; i < n; ++i) {
    const float a = gain * l[i];
    const float b = gain * r[i];
    const float e = (a - b) * space * kCrossFeedFactor;
    l[i] = a + e;
    r[i] = b - e;
  }
}

}  // namespace

const AllpassCoeffs kCrossFeedAllpass[3] = {
    {-0.785430908f, 0.785429001f},
    {0.54309845f, -0.543100357f},
    {-0.469726562f, 0.469724655f},
};

const RateSets& rateSets(RateClass rc) noexcept { return kRateSets[index(rc)]; }

void process(const SpatialSettings& settings, SpatialState& state, int32_t n, float* l, float* r,
             float* w) noexcept {
  // Never bound: there are no coefficient sets to run, so the pair passes unchanged.
  if (settings.state == nullptr) return;
  if (settings.mode == SpatialMode::kMidSide || settings.headphone != 0) {
    processMidSide(settings, state, n, l, r, w);
  } else if (settings.mode == SpatialMode::kMonoBand) {
    processMonoBand(settings, state, n, l, r, w);
  } else {
    processCrossFeed(settings, state, n, l, r);
  }
  // One decayed word per call, also when no sample was processed.
  flushStep(state.flushRing);
}

void setSpace(SpatialSettings& settings, float x) noexcept {
  settings.spaceLevel = x;
  if (settings.state != nullptr) settings.state->crossGain = 1.0f - 0.63f * x + 0.158f * x * x;
}

void selectDiff(SpatialSettings& settings) noexcept {
  SpatialState* st = settings.state;
  if (st == nullptr) return;
  st->diffCoeffs = settings.headphone != 0 ? st->headphoneDiffCoeffs : st->speakerDiffCoeffs;
}

void defaults(SpatialSettings& settings) noexcept {
  settings.enabled = 1;
  setSpace(settings, 0.8f);
  settings.centerLevel = 0.5f;
  selectDiff(settings);
  settings.headphone = 0;
  settings.mode = SpatialMode::kMidSide;
  selectDiff(settings);
}

void copy(SpatialSettings& destination, const SpatialSettings& source) noexcept {
  destination.enabled = source.enabled;
  setSpace(destination, source.spaceLevel);
  destination.centerLevel = source.centerLevel;
  selectDiff(destination);
  destination.mode = source.mode;
  destination.headphone = source.headphone;
  selectDiff(destination);
}

void initState(SpatialSettings& settings) noexcept {
  SpatialState* st = settings.state;
  if (st == nullptr) return;
  st->diffBiquadState[0] = 0.0f;
  st->diffBiquadState[1] = 0.0f;
  st->diffAllpassState = 0.0f;
  st->sumSectionState = 0.0f;
  for (float& word : st->sharedState) word = 0.0f;

  FlushRing<10>& ring = st->flushRing;
  reset(ring);
  registerWord(ring, &st->diffBiquadState[0]);
  registerWord(ring, &st->diffBiquadState[1]);
  registerWord(ring, &st->diffAllpassState);
  registerWord(ring, &st->sumSectionState);
  for (float& word : st->sharedState) registerWord(ring, &word);
}

void bind(SpatialSettings& settings, SpatialState& state, RateClass rc) noexcept {
  settings.state = &state;
  const RateSets& sets = rateSets(rc);
  state.headphoneDiffCoeffs = &sets.headphoneDiff;
  state.speakerDiffCoeffs = &sets.speakerDiff;
  state.diffAllpassCoeffs = &sets.diffAllpass;
  state.sumSectionCoeffs = &sets.sumSection;
  for (int k = 0; k < 3; ++k) state.bandCoeffs[k] = &sets.band[k];
  initState(settings);
  copy(settings, settings);
}

}  // namespace orla::spatial
