// Bass enhancer: takes the low band of a channel pair's sum out of both channels and returns a bass signal
// of half the twice low-passed sum plus two resonant bands whose gain is servoed against their envelope.
//
// Settings (host side), coefficients (derived from the settings and the bound rate table) and state
// (audio path only) are three records; process reads the first two and writes only the third.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "blocks/filter_sections.h"
#include "blocks/lanes.h"
#include "blocks/rate_class.h"

namespace orla {

namespace bass {

/// One speaker size: the lowpass (unity gain at 0 Hz, corner at the size's frequency) and the two
/// resonant band-passes.
struct SizeRow {
  LowpassCoeffs lowpass;
  ResonatorCoeffs resonator1;
  ResonatorCoeffs resonator2;
};

constexpr int kSizeCount = 8;

/// The sets of one rate: a row per speaker size (40, 60, 100, 150, 200, 250, 300, 400 Hz), the envelope
/// coefficients exp(-1 / (tau fs)) of a 0.2 ms attack and a 60 ms release, and the gain servo's step: every
/// servoStride samples the gain moves by servoRate times its remaining error (a rate whose single-sample
/// step would be too small for a float takes steps less often).
struct RateTable {
  SizeRow rows[kSizeCount];
  float attack;
  float release;
  float servoRate;      // 0.02 in the class tables
  int32_t servoStride;  // 1 in the class tables
};

/// The tables of the three rate classes, designed for 32, 44.1 and 48 kHz. Lowpass rows: p = (1 - K)/(1 + K),
/// g = K/(1 + K), K = tan(pi fc / fs); the resonators keep one shape in all three classes.
inline constexpr RateTable kClassTables[kRateClassCount] = {
    {  // 32 kHz
        {
            {{0.00391164981f, 0.992176712f}, {0.00141760136f, 1.99616587f, -0.996228516f}, {0.010276556f, 1.98960912f, -0.989798069f}},  // 40 Hz
            {{0.00585605903f, 0.988287866f}, {0.0021241901f, 1.99420762f, -0.994348466f}, {0.015375983f, 1.98431194f, -0.984735847f}},  // 60 Hz
            {{0.00972234085f, 0.980555296f}, {0.00353340129f, 1.99020839f, -0.990598798f}, {0.0254968889f, 1.9735173f, -0.974688768f}},  // 100 Hz
            {{0.0145135354f, 0.970972955f}, {0.00528644538f, 1.98505676f, -0.985933185f}, {0.0380058885f, 1.95965314f, -0.962271929f}},  // 150 Hz
            {{0.019259274f, 0.961481452f}, {0.00702969404f, 1.97973752f, -0.98129189f}, {0.0503600724f, 1.94538486f, -0.95001024f}},  // 200 Hz
            {{0.0239604264f, 0.952079117f}, {0.00876284856f, 1.97425258f, -0.976675272f}, {0.0625624955f, 1.93072116f, -0.93790096f}},  // 250 Hz
            {{0.0286178421f, 0.942764342f}, {0.0175807308f, 1.96153212f, -0.965277672f}, {0.0506062247f, 1.93891943f, -0.946924925f}},  // 300 Hz
            {{0.0378047526f, 0.924390495f}, {0.0268927813f, 1.94786441f, -0.954511464f}, {0.0555267707f, 1.92850471f, -0.940552831f}},  // 400 Hz
        },
        0.855345309f, 0.999479294f, 0.02f, 1},
    {  // 44.1 kHz
        {
            {{0.00284142816f, 0.994317114f}, {0.00102917803f, 1.99722886f, -0.997261882f}, {0.00746739376f, 1.99248719f, -0.992586792f}},  // 40 Hz
            {{0.00425610971f, 0.991487801f}, {0.00154256029f, 1.99582171f, -0.995895922f}, {0.0111806924f, 1.98867691f, -0.988900602f}},  // 60 Hz
            {{0.00707352208f, 0.985852957f}, {0.00256723934f, 1.99296355f, -0.993169427f}, {0.0185660888f, 1.98095012f, -0.981569111f}},  // 100 Hz
            {{0.0105731105f, 0.978853762f}, {0.00384341669f, 1.98931062f, -0.989772975f}, {0.0277230442f, 1.9710933f, -0.972479582f}},  // 150 Hz
            {{0.0140483808f, 0.971903265f}, {0.00511410879f, 1.98556924f, -0.986389816f}, {0.0367985405f, 1.96101916f, -0.963472068f}},  // 200 Hz
            {{0.0174996722f, 0.965000629f}, {0.00637908047f, 1.98174047f, -0.983020306f}, {0.0457941443f, 1.95073056f, -0.954545081f}},  // 250 Hz
            {{0.0209273193f, 0.95814538f}, {0.0128186755f, 1.97270083f, -0.974682868f}, {0.0369946621f, 1.95695257f, -0.961200535f}},  // 300 Hz
            {{0.0277129859f, 0.944573998f}, {0.0196382292f, 1.96325934f, -0.966782391f}, {0.0406287163f, 1.95010281f, -0.956502736f}},  // 400 Hz
        },
        0.89281249f, 0.999622166f, 0.02f, 1},
    {  // 48 kHz
        {
            {{0.00261116377f, 0.994777679f}, {0.000945662614f, 1.99745619f, -0.997484088f}, {0.00686273957f, 1.99310303f, -0.99318707f}},  // 40 Hz
            {{0.00391164981f, 0.992176712f}, {0.00141746399f, 1.99616611f, -0.996228755f}, {0.0102769118f, 1.98960888f, -0.989797831f}},  // 60 Hz
            {{0.00650251843f, 0.986994982f}, {0.00235930714f, 1.99354887f, -0.993722677f}, {0.0170704518f, 1.98253095f, -0.983053863f}},  // 100 Hz
            {{0.00972234085f, 0.980555296f}, {0.00353261153f, 1.99020958f, -0.99059999f}, {0.0254993103f, 1.97351563f, -0.974687099f}},  // 150 Hz
            {{0.0129215643f, 0.974156857f}, {0.00470119808f, 1.98679566f, -0.987488687f}, {0.0338595025f, 1.96431577f, -0.966389477f}},  // 200 Hz
            {{0.0161004551f, 0.967799067f}, {0.00586484792f, 1.98330796f, -0.984389067f}, {0.0421523638f, 1.95493376f, -0.958159864f}},  // 250 Hz
            {{0.019259274f, 0.961481452f}, {0.0117893834f, 1.97504091f, -0.976715684f}, {0.0340431854f, 1.96070433f, -0.964295983f}},  // 300 Hz
            {{0.025517717f, 0.948964596f}, {0.0180672668f, 1.96646154f, -0.969439626f}, {0.0373946503f, 1.95455277f, -0.95996511f}},  // 400 Hz
        },
        0.901075125f, 0.999652863f, 0.02f, 1},
};

template <class F>
void forEachValue(const RateTable& t, F&& f) {
  for (const SizeRow& row : t.rows) {
    forEachValue(row.lowpass, f);
    forEachValue(row.resonator1, f);
    forEachValue(row.resonator2, f);
  }
  f(t.attack), f(t.release), f(t.servoRate), f(static_cast<float>(t.servoStride));
}

inline const RateTable& classTable(RateClass rc) noexcept { return kClassTables[index(rc)]; }

}  // namespace bass

struct BassEnhancerSettings {
  int32_t enabled;      // non-zero: the caller runs the block
  int32_t speakerSize;  // 1..7 select rows 1..7, any other value row 0 (40 Hz)
  float level;          // output level, linear
};

/// Derived from the settings and the bound table; the table is unset until the first binding.
struct BassEnhancerCoeffs {
  const bass::RateTable* table;
  const bass::SizeRow* row;  // the row of the speaker size
  float maxGain;             // upper bound of the servo gain, level * 6 + 2
};
/// The set the coefficients point into; nullptr until the first binding.
inline const void* boundTable(const BassEnhancerCoeffs& c) noexcept { return c.table; }

struct BassEnhancerState {
  float lowpassState[2];     // first and second lowpass stage
  float resonatorState1[2];  // s0, s1
  float resonatorState2[2];  // s0, s1
  float envelope;
  float gain;          // servo gain of the resonant band
  int32_t servoCount;  // samples since the servo's last step
  FlushRing<6> flushRing;
};

/// Calls f(word) for every filter memory and the envelope: the words that must stay finite (the servo gain
/// is bounded by the coefficients and follows the envelope). State may be const.
template <class State, class F, IfRecord<State, BassEnhancerState> = 0>
void forEachWord(State& s, F&& f) {
  for (auto& w : s.lowpassState) f(w);
  for (auto& w : s.resonatorState1) f(w);
  for (auto& w : s.resonatorState2) f(w);
  f(s.envelope);
}

namespace bass {

/// One step of the envelope follower: toward a larger magnitude by the attack coefficient, toward a smaller
/// or equal one by the release coefficient,
///   rising  = mag - (mag - envelope) * attack      when mag > envelope,
///   falling = mag + (envelope - mag) * release     otherwise.
/// With attack <= release (a shorter attack than release, as every rate's pair is) the step taken is always
/// the larger of the two candidates, exactly: for mag > envelope the difference d = mag - envelope is
/// positive, d * attack <= d * release after rounding, so rising >= falling; for mag <= envelope it is the
/// other way round (equal at mag = envelope). falling is formed as mag - (mag - envelope) * release, the same
/// float (negation is exact). So the follower needs no comparison of mag with the envelope and no branch.
inline float followEnvelope(float mag, float envelope, float attack, float release) noexcept {
  const float d = mag - envelope;
  const float rising = mag - d * attack;
  const float falling = mag - d * release;
  return rising > falling ? rising : falling;
}

/// A bound enhancer held in registers for a run of samples, for stages that advance it together with
/// other sections: step takes one sample of the pair, removes the once low-passed sum from both channels
/// and returns the bass signal (what process leaves in the first run of W), as filter, servo and bassOf do
/// one after the other; finish stores the filter words, envelope and gain and takes the flush step that
/// process takes.
struct Runner {
  LowpassRunner lowpass1, lowpass2;  // both stages run the row's one lowpass set (lowpass1's)
  // The two resonators side by side: resonator1 in lane 0, resonator2 in lane 1, lanes 2 and 3 at zero.
  Lanes4 resG, resP1, resP2, resS0, resS1;
  float level, attack, release, servoRate, maxGain;
  float envelopeScale;  // 1 when the envelope enters the servo unscaled: x * 1 is x, bit for bit
  int32_t stride;
  float envelope, gain;
  int32_t count;

  Runner(const BassEnhancerSettings& settings, const BassEnhancerCoeffs& coeffs, const BassEnhancerState& state,
         float envelopeScale) noexcept
      : lowpass1(coeffs.row->lowpass, &state.lowpassState[0]),
        lowpass2(coeffs.row->lowpass, &state.lowpassState[1]),
        resG{coeffs.row->resonator1.g, coeffs.row->resonator2.g, 0.0f, 0.0f},
        resP1{coeffs.row->resonator1.p1, coeffs.row->resonator2.p1, 0.0f, 0.0f},
        resP2{coeffs.row->resonator1.p2, coeffs.row->resonator2.p2, 0.0f, 0.0f},
        resS0{state.resonatorState1[0], state.resonatorState2[0], 0.0f, 0.0f},
        resS1{state.resonatorState1[1], state.resonatorState2[1], 0.0f, 0.0f},
        level(settings.level),
        attack(coeffs.table->attack),
        release(coeffs.table->release),
        servoRate(coeffs.table->servoRate),
        maxGain(coeffs.maxGain),
        envelopeScale(envelopeScale > 0.0f ? envelopeScale : 1.0f),
        stride(coeffs.table->servoStride),
        envelope(state.envelope),
        gain(state.gain),
        count(state.servoCount) {}

  /// The filter words, envelope, gain and count again (the coefficients and levels kept), for the next run
  /// of samples.
  void load(const BassEnhancerState& state) noexcept {
    lowpass1.s = state.lowpassState[0];
    lowpass2.s = state.lowpassState[1];
    resS0 = Lanes4{state.resonatorState1[0], state.resonatorState2[0], 0.0f, 0.0f};
    resS1 = Lanes4{state.resonatorState1[1], state.resonatorState2[1], 0.0f, 0.0f};
    envelope = state.envelope;
    gain = state.gain;
    count = state.servoCount;
  }

  /// What a sample's filters leave for its bass signal: the resonant band and the dry share of the twice
  /// low-passed sum.
  struct Band {
    float u, dry;
  };

  /// The filters and the envelope of one sample: the once low-passed sum leaves both channels.
  Band filter(float& a, float& b) noexcept {
    // The sum of the pair, low-passed once, leaves both channels; low-passed a second time it feeds the
    // two resonant bands.
    const float once = lowpass1.step(b + a);
    a = a - once;
    b = b - once;
    const float g2 = lowpass1.g * once;
    const float twice = g2 + lowpass2.s;
    lowpass2.s = g2 + lowpass1.p * twice;
    // Both resonators in their lanes, each the scalar section's operations.
    const Lanes4 x = resG * splat(twice);
    const Lanes4 band = x + resS0;
    resS0 = resP1 * band + resS1;
    resS1 = resP2 * band - x;
    // band2 + band1 (a sum of two is the same either way round).
    const float u = -(shuffle<1, 1, 1, 1>(band) + band)[0];
    // The envelope of the resonant band. The magnitude's sign bit is cleared (a negative zero and a NaN's
    // sign change nothing that follows).
    envelope = followEnvelope(std::fabs(u), envelope, attack, release);
    return Band{u, kDryShare * twice};
  }

  /// The gain servo's sample on the envelope filter left; returns the gain. It holds gain^3 * envelope^2
  /// at the target, the gain within 0 to maxGain. Only a band hundreds of times above full scale makes a
  /// servo step overshoot below 0, and from there the steps would grow until they overflow; the lower bound
  /// also takes the NaN of an overflowed product. A negative level's maxGain below 0 wins, as it always has.
  float servo() noexcept {
    // Every stride samples (every sample in the class tables) the gain moves by servoRate times its error.
    count += 1;
    if (count >= stride) {
      count = 0;
      const float e = envelope * envelopeScale;
      const float eg = e * gain;
      float g = gain + servoRate * (kTargetLoudness - gain * (eg * eg));
      if (!(g >= 0.0f)) g = 0.0f;
      if (g > maxGain) g = maxGain;
      gain = g;
    }
    return gain;
  }

  /// The bass signal of a sample's band at the servo's gain.
  float bassOf(Band band, float g) const noexcept { return level * (band.u * g + band.dry); }

  /// One sample: removes the once low-passed sum from both channels and returns the bass signal.
  float step(float& a, float& b) noexcept {
    const Band band = filter(a, b);
    return bassOf(band, servo());
  }

  /// True when a stored word differs from the runner's copy (the envelope or the flush step's word set to
  /// zero): the runner is stale then.
  bool finish(BassEnhancerState& state) const noexcept {
    lowpass1.store(&state.lowpassState[0]);
    lowpass2.store(&state.lowpassState[1]);
    state.resonatorState1[0] = resS0[0];
    state.resonatorState1[1] = resS1[0];
    state.resonatorState2[0] = resS0[1];
    state.resonatorState2[1] = resS1[1];
    // In silence the envelope decays by the release factor per sample and, below the smallest normal
    // float, would settle on a subnormal value for ever (a slow path on many processors). Once per call an
    // envelope that has decayed that far is set to zero (as the flush step does, with strict bounds; an
    // infinity or NaN is left for the engine's test); so small an envelope moves no servo step, and above
    // it nothing changes.
    const bool decayed = envelope > -kSmallestNormal && envelope < kSmallestNormal;
    state.envelope = decayed ? 0.0f : envelope;
    const bool envelopeFlushed = decayed && (envelope != 0.0f || std::signbit(envelope));
    state.gain = gain;
    state.servoCount = count;
    return flushStep(state.flushRing) || envelopeFlushed;
  }

  static constexpr float kSmallestNormal = std::numeric_limits<float>::min();  // 2^-126
  static constexpr float kTargetLoudness = 0.71f;  // the servo holds gain^3 * envelope^2 here
  static constexpr float kDryShare = 0.5f;
};

/// Two bound enhancers advanced in step in the lanes of the vector registers: each enhancer performs exactly
/// the operations of Runner::step on its own words, so a pair costs little more than one enhancer does.
/// The lowpasses, envelopes and gains run in lanes 0 (the first enhancer) and 1 (the second), lanes 2 and 3
/// at zero; the four resonators side by side, the first enhancer's in lanes 0 and 2, the second's in 1 and
/// 3. Made from the two runners and split back into them, whose finish then stores each one's words.
struct PairRunner {
  Lanes4 lowpassG, lowpassP, lowpass1, lowpass2;
  Lanes4 resG, resP1, resP2, resS0, resS1;  // resonator1 of both, then resonator2 of both
  Lanes4 level, attack, release, servoRate, maxGain, envelopeScale;
  Lanes4 envelope, gain;
  int32_t count[2], stride[2];

  PairRunner(const Runner& a, const Runner& b) noexcept
      : lowpassG{a.lowpass1.g, b.lowpass1.g, 0.0f, 0.0f},
        lowpassP{a.lowpass1.p, b.lowpass1.p, 0.0f, 0.0f},
        lowpass1{a.lowpass1.s, b.lowpass1.s, 0.0f, 0.0f},
        lowpass2{a.lowpass2.s, b.lowpass2.s, 0.0f, 0.0f},
        resG(shuffle<0, 4, 1, 5>(a.resG, b.resG)),
        resP1(shuffle<0, 4, 1, 5>(a.resP1, b.resP1)),
        resP2(shuffle<0, 4, 1, 5>(a.resP2, b.resP2)),
        resS0(shuffle<0, 4, 1, 5>(a.resS0, b.resS0)),
        resS1(shuffle<0, 4, 1, 5>(a.resS1, b.resS1)),
        level{a.level, b.level, 0.0f, 0.0f},
        attack{a.attack, b.attack, 0.0f, 0.0f},
        release{a.release, b.release, 0.0f, 0.0f},
        servoRate{a.servoRate, b.servoRate, 0.0f, 0.0f},
        maxGain{a.maxGain, b.maxGain, 0.0f, 0.0f},
        envelopeScale{a.envelopeScale, b.envelopeScale, 0.0f, 0.0f},
        envelope{a.envelope, b.envelope, 0.0f, 0.0f},
        gain{a.gain, b.gain, 0.0f, 0.0f},
        count{a.count, b.count},
        stride{a.stride, b.stride} {}

  /// The words, envelopes, gains and servo counts back into the two runners (the coefficients are theirs).
  void split(Runner& a, Runner& b) const noexcept {
    Runner* const r[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
      r[k]->lowpass1.s = lowpass1[k];
      r[k]->lowpass2.s = lowpass2[k];
      r[k]->resS0 = Lanes4{resS0[k], resS0[k + 2], 0.0f, 0.0f};
      r[k]->resS1 = Lanes4{resS1[k], resS1[k + 2], 0.0f, 0.0f};
      r[k]->envelope = envelope[k];
      r[k]->gain = gain[k];
      r[k]->count = count[k];
    }
  }

  /// Runner::step in lanes 0 and 1: a and b hold each enhancer's pair.
  Lanes4 step(Lanes4& a, Lanes4& b) noexcept {
    const Lanes4 in = b + a;
    const Lanes4 g1 = lowpassG * in;
    const Lanes4 once = g1 + lowpass1;
    lowpass1 = g1 + lowpassP * once;
    a = a - once;
    b = b - once;
    const Lanes4 g2 = lowpassG * once;
    const Lanes4 twice = g2 + lowpass2;
    lowpass2 = g2 + lowpassP * twice;
    const Lanes4 x = resG * shuffle<0, 1, 0, 1>(twice);
    const Lanes4 band = x + resS0;
    resS0 = resP1 * band + resS1;
    resS1 = resP2 * band - x;
    // band2 + band1 (a sum of two is the same either way round).
    const Lanes4 u = -(shuffle<2, 3, 0, 1>(band) + band);
    // The envelope follower on the magnitude (the sign bit cleared, as fabs does; lanes 2 and 3 cleared).
    const Lanes4 mag = (Lanes4)((Mask4)u & Mask4{kMagnitude, kMagnitude, 0, 0});
    const Lanes4 d = mag - envelope;
    envelope = greaterOf(mag - d * attack, mag - d * release);
    int32_t due = 0;
    for (int k = 0; k < 2; ++k) {
      count[k] += 1;
      if (count[k] >= stride[k]) {
        count[k] = 0;
        due |= 1 << k;
      }
    }
    const Lanes4 e = envelope * envelopeScale;
    const Lanes4 eg = e * gain;
    Lanes4 g = gain + servoRate * (kTarget - gain * (eg * eg));
    // The runner's bounds: 0 where the step is not at least 0 (a NaN included), taken only where a lane
    // needs it so that the gain's recursion passes no select otherwise; then at most maxGain.
    const Mask4 low = ~(g >= kZero);
    if ((maskBits(low) & kBothLanes) != 0) g = select(low, kZero, g);
    g = lesserOf(maxGain, g);
    if (due == kBothLanes) {
      gain = g;
    } else if (due != 0) {
      gain = select(Mask4{due & 1 ? -1 : 0, due & 2 ? -1 : 0, 0, 0}, g, gain);
    }
    return level * (u * gain + kDry * twice);
  }

 private:
  static constexpr int32_t kMagnitude = 0x7fffffff;
  static constexpr int32_t kBothLanes = 3;
  static constexpr Lanes4 kZero{0.0f, 0.0f, 0.0f, 0.0f};
  static constexpr Lanes4 kTarget{Runner::kTargetLoudness, Runner::kTargetLoudness, Runner::kTargetLoudness,
                                  Runner::kTargetLoudness};
  static constexpr Lanes4 kDry{Runner::kDryShare, Runner::kDryShare, Runner::kDryShare, Runner::kDryShare};
};

/// enabled 1, the 40 Hz row, level 0.6.
void defaults(BassEnhancerSettings& settings) noexcept;
/// Points the coefficients at the table, selects the speaker size's row and computes the maximum gain.
void derive(const BassEnhancerSettings& settings, const RateTable& table, BassEnhancerCoeffs& coeffs) noexcept;
/// Filters, envelope and gain from rest; the ring over the six filter words.
void resetState(BassEnhancerState& state) noexcept;

}  // namespace bass
}  // namespace orla
