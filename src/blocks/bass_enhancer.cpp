#include "blocks/bass_enhancer.h"

namespace orla::bass {
namespace {

// Speaker-size rows, 40, 60, 100, 150, 200, 250, 300 and 400 Hz: the lowpass (g, p) with unity gain at
// 0 Hz and its corner at the row's frequency, then the two resonant band-passes (g, p1, p2).
constexpr SizeTableRow kSizeTable[kRateClassCount][8] = {
  {  // 32 kHz
    {{0.00391164981f, 0.992176712f}, {0.00141760136f, 1.99616587f, -0.996228516f}, {0.010276556f, 1.98960912f, -0.989798069f}},  // 40 Hz
    {{0.00585605903f, 0.988287866f}, {0.0021241901f, 1.99420762f, -0.994348466f}, {0.015375983f, 1.98431194f, -0.984735847f}},  // 60 Hz
    {{0.00972234085f, 0.980555296f}, {0.00353340129f, 1.99020839f, -0.990598798f}, {0.0254968889f, 1.9735173f, -0.974688768f}},  // 100 Hz
    {{0.0145135354f, 0.970972955f}, {0.00528644538f, 1.98505676f, -0.985933185f}, {0.0380058885f, 1.95965314f, -0.962271929f}},  // 150 Hz
    {{0.019259274f, 0.961481452f}, {0.00702969404f, 1.97973752f, -0.98129189f}, {0.0503600724f, 1.94538486f, -0.95001024f}},  // 200 Hz
    {{0.0239604264f, 0.952079117f}, {0.00876284856f, 1.97425258f, -0.976675272f}, {0.0625624955f, 1.93072116f, -0.93790096f}},  // 250 Hz
    {{0.0286178421f, 0.942764342f}, {0.0175807308f, 1.96153212f, -0.965277672f}, {0.0506062247f, 1.93891943f, -0.946924925f}},  // 300 Hz
    {{0.0378047526f, 0.924390495f}, {0.0268927813f, 1.94786441f, -0.954511464f}, {0.0555267707f, 1.92850471f, -0.940552831f}},  // 400 Hz
  },
  {  // 44.1 kHz
    {{0.00284142816f, 0.994317114f}, {0.00102917803f, 1.99722886f, -0.997261882f}, {0.00746739376f, 1.99248719f, -0.992586792f}},  // 40 Hz
    {{0.00425610971f, 0.991487801f}, {0.00154256029f, 1.99582171f, -0.995895922f}, {0.0111806924f, 1.98867691f, -0.988900602f}},  // 60 Hz
    {{0.00707352208f, 0.985852957f}, {0.00256723934f, 1.99296355f, -0.993169427f}, {0.0185660888f, 1.98095012f, -0.981569111f}},  // 100 Hz
    {{0.0105731105f, 0.978853762f}, {0.00384341669f, 1.98931062f, -0.989772975f}, {0.0277230442f, 1.9710933f, -0.972479582f}},  // 150 Hz
    {{0.0140483808f, 0.971903265f}, {0.00511410879f, 1.98556924f, -0.986389816f}, {0.0367985405f, 1.96101916f, -0.963472068f}},  // 200 Hz
    {{0.0174996722f, 0.965000629f}, {0.00637908047f, 1.98174047f, -0.983020306f}, {0.0457941443f, 1.95073056f, -0.954545081f}},  // 250 Hz
    {{0.0209273193f, 0.95814538f}, {0.0128186755f, 1.97270083f, -0.974682868f}, {0.0369946621f, 1.95695257f, -0.961200535f}},  // 300 Hz
    {{0.0277129859f, 0.944573998f}, {0.0196382292f, 1.96325934f, -0.966782391f}, {0.0406287163f, 1.95010281f, -0.956502736f}},  // 400 Hz
  },
  {  // 48 kHz
    {{0.00261116377f, 0.994777679f}, {0.000945662614f, 1.99745619f, -0.997484088f}, {0.00686273957f, 1.99310303f, -0.99318707f}},  // 40 Hz
    {{0.00391164981f, 0.992176712f}, {0.00141746399f, 1.99616611f, -0.996228755f}, {0.0102769118f, 1.98960888f, -0.989797831f}},  // 60 Hz
    {{0.00650251843f, 0.986994982f}, {0.00235930714f, 1.99354887f, -0.993722677f}, {0.0170704518f, 1.98253095f, -0.983053863f}},  // 100 Hz
    {{0.00972234085f, 0.980555296f}, {0.00353261153f, 1.99020958f, -0.99059999f}, {0.0254993103f, 1.97351563f, -0.974687099f}},  // 150 Hz
    {{0.0129215643f, 0.974156857f}, {0.00470119808f, 1.98679566f, -0.987488687f}, {0.0338595025f, 1.96431577f, -0.966389477f}},  // 200 Hz
    {{0.0161004551f, 0.967799067f}, {0.00586484792f, 1.98330796f, -0.984389067f}, {0.0421523638f, 1.95493376f, -0.958159864f}},  // 250 Hz
    {{0.019259274f, 0.961481452f}, {0.0117893834f, 1.97504091f, -0.976715684f}, {0.0340431854f, 1.96070433f, -0.964295983f}},  // 300 Hz
    {{0.025517717f, 0.948964596f}, {0.0180672668f, 1.96646154f, -0.969439626f}, {0.0373946503f, 1.95455277f, -0.95996511f}},  // 400 Hz
  },
};

// Envelope coefficients exp(-1 / (tau fs)): 0.2 ms attack, 60 ms release.
constexpr float kAttack[kRateClassCount] = {0.855345309f, 0.89281249f, 0.901075125f};
constexpr float kRelease[kRateClassCount] = {0.999479294f, 0.999622166f, 0.999652863f};

constexpr float kTargetLoudness = 0.71f;  // the servo holds gain^3 * envelope^2 here
constexpr float kServoRate = 0.02f;
constexpr float kDryShare = 0.5f;

}  // namespace

const SizeTableRow* sizeTable(RateClass rc) noexcept { return kSizeTable[index(rc)]; }
float attackFor(RateClass rc) noexcept { return kAttack[index(rc)]; }
float releaseFor(RateClass rc) noexcept { return kRelease[index(rc)]; }

void process(const BassEnhancerSettings& settings, BassEnhancerState& state, int32_t n, float* a, float* b,
             float* w) noexcept {
  if (settings.state == nullptr) {
    // Never bound: there are no coefficients to run. The channels pass unchanged and the bass signal is
    // silent.
    for (int32_t i = 0; i < n; ++i) w[i] = 0.0f;
    return;
  }
  float* const w0 = w;
  float* const w1 = w + (n > 0 ? n : 0);
  float* const w2 = w1 + (n > 0 ? n : 0);

  // Sum of the pair, low-passed once: that band leaves both channels.
  for (int32_t i = 0; i < n; ++i) w0[i] = b[i] + a[i];
  lowpassSection(*state.lowpassCoeffs, &state.lowpassState[0], w0, n);
  for (int32_t i = 0; i < n; ++i) {
    a[i] = a[i] - w0[i];
    b[i] = b[i] - w0[i];
  }
  // Low-passed a second time, it feeds the two resonant bands.
  lowpassSection(*state.lowpassCoeffs, &state.lowpassState[1], w0, n);
  resonatorSection(*state.resonator1Coeffs, state.resonatorState1, w0, w1, n);
  resonatorSection(*state.resonator2Coeffs, state.resonatorState2, w0, w2, n);
  for (int32_t i = 0; i < n; ++i) w1[i] = -(w2[i] + w1[i]);

  // Envelope of the resonant band and the gain servo that holds gain^3 * envelope^2 at the target; the
  // gain has an upper bound only.
  const float level = settings.level;
  const float attack = state.attack;
  const float release = state.release;
  const float maxGain = state.maxGain;
  const float scale = state.envelopeScale;
  float envelope = state.envelope;
  float gain = state.gain;
  for (int32_t i = 0; i < n; ++i) {
    const float u = w1[i];
    const float v = w0[i];
    const float mag = u < 0.0f ? -u : u;
    if (mag > envelope) {
      envelope = mag - (mag - envelope) * attack;
    } else {
      envelope = mag + (envelope - mag) * release;
    }
    const float e = scale > 0.0f ? envelope * scale : envelope;
    const float eg = e * gain;
    float g = gain + kServoRate * (kTargetLoudness - gain * (eg * eg));
    if (g > maxGain) g = maxGain;
    gain = g;
    w0[i] = level * (u * gain + kDryShare * v);
  }
  state.envelope = envelope;
  state.gain = gain;

  flushStep(state.flushRing);
}

void selectSize(BassEnhancerSettings& settings) noexcept {
  BassEnhancerState* st = settings.state;
  if (st == nullptr) return;
  const int32_t size = settings.speakerSize;
  const int r = (size >= 1 && size <= 7) ? size : 0;
  st->lowpassCoeffs = st->sizeRows[r].lowpass;
  st->resonator1Coeffs = st->sizeRows[r].resonator1;
  st->resonator2Coeffs = st->sizeRows[r].resonator2;
}

void updateMaxGain(BassEnhancerSettings& settings) noexcept {
  if (settings.state == nullptr) return;
  settings.state->maxGain = settings.level * 6.0f + 2.0f;
}

void defaults(BassEnhancerSettings& settings) noexcept {
  settings.speakerSize = 0;
  settings.enabled = 1;
  selectSize(settings);
  settings.level = 0.6f;
  updateMaxGain(settings);
}

void copy(BassEnhancerSettings& destination, const BassEnhancerSettings& source) noexcept {
  destination.enabled = source.enabled;
  destination.speakerSize = source.speakerSize;
  selectSize(destination);
  destination.level = source.level;
  updateMaxGain(destination);
}

void initState(BassEnhancerSettings& settings) noexcept {
  BassEnhancerState* st = settings.state;
  if (st == nullptr) return;
  st->lowpassState[0] = st->lowpassState[1] = 0.0f;
  st->resonatorState1[0] = st->resonatorState1[1] = 0.0f;
  st->resonatorState2[0] = st->resonatorState2[1] = 0.0f;
  st->envelope = 0.0f;
  st->gain = 0.0f;
  st->envelopeScale = 0.0f;
  updateMaxGain(settings);

  FlushRing<6>& ring = st->flushRing;
  reset(ring);
  registerWord(ring, &st->lowpassState[0]);
  registerWord(ring, &st->lowpassState[1]);
  registerWord(ring, &st->resonatorState1[0]);
  registerWord(ring, &st->resonatorState1[1]);
  registerWord(ring, &st->resonatorState2[0]);
  registerWord(ring, &st->resonatorState2[1]);
}

void bind(BassEnhancerSettings& settings, BassEnhancerState& state, RateClass rc) noexcept {
  settings.state = &state;
  const SizeTableRow* rows = sizeTable(rc);
  for (int r = 0; r < 8; ++r) {
    state.sizeRows[r].lowpass = &rows[r].lowpass;
    state.sizeRows[r].resonator1 = &rows[r].resonator1;
    state.sizeRows[r].resonator2 = &rows[r].resonator2;
  }
  state.attack = attackFor(rc);
  state.release = releaseFor(rc);
  initState(settings);
  copy(settings, settings);
}

}  // namespace orla::bass
