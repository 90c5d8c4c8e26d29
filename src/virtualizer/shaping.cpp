#include "virtualizer/shaping.h"

#include "engine/control_block.h"
#include "engine/rate_binding.h"

namespace orla {

namespace {

// Per rate class: the difference shaper stages F0..F2 (high-pass 47.9 Hz, low-pass 198.9 Hz, high-pass
// from a 22 us time constant without prewarping), the surround shaper stages F3..F5 (high-pass 12.98 kHz,
// low-pass near 8.7-8.9 kHz, low-pass 952.3 Hz), then the second-order Butterworth crossover low-passes and
// high-passes at 80, 120, 160 and 200 Hz. Values are the single-precision roundings as designed.
const ShapingCrossoverSets kSets[kRateClassCount] = {
    // 32 kHz
    {{
         {0.99531937f, 0.99064064f, -0.99531937f},
         {0.019155502f, 0.9616852f, 0.019155502f},
         {0.5847168f, 0.1694336f, -0.5847168f},
         {0.23316765f, -0.5336609f, -0.23316765f},
         {0.53238106f, -0.06476402f, 0.53238106f},
         {0.08572197f, 0.82855415f, 0.08572197f},
     },
     {
         {6.11479e-05f, 1.9777606f, 0.0001222958f, -0.9780052f, 6.11479e-05f},
         {0.00013681999f, 1.9666433f, 0.00027363998f, -0.9671906f, 0.00013681999f},
         {0.00024188709f, 1.9555291f, 0.00048377417f, -0.9564967f, 0.00024188709f},
         {0.0003758536f, 1.9444188f, 0.0007517072f, -0.9459223f, 0.0003758536f},
     },
     {
         {0.9889675f, 1.9778132f, -1.977935f, -0.9780567f, 0.9889675f},
         {0.9834974f, 1.9667225f, -1.9669948f, -0.96726716f, 0.9834974f},
         {0.97805804f, 1.9556345f, -1.9561161f, -0.95659757f, 0.97805804f},
         {0.9726494f, 1.9445505f, -1.9452988f, -0.946047f, 0.9726494f},
     }},
    // 44.1 kHz
    {{
         {0.9965992f, 0.9932003f, -0.9965992f},
         {0.013973236f, 0.9720497f, 0.013973236f},
         {0.6599083f, 0.3198185f, -0.6599083f},
         {0.4297657f, -0.14046669f, -0.4297657f},
         {0.42182732f, 0.15634346f, 0.42182732f},
         {0.06361771f, 0.8727627f, 0.06361771f},
     },
     {
         {3.229456e-05f, 1.983862f, 6.458912e-05f, -0.98399127f, 3.229456e-05f},
         {7.23702e-05f, 1.9757941f, 0.0001447404f, -0.9760836f, 7.23702e-05f},
         {0.00012814015f, 1.9677272f, 0.0002562803f, -0.9682398f, 0.00012814015f},
         {0.00019941293f, 1.9596618f, 0.00039882585f, -0.9604596f, 0.00019941293f},
     },
     {
         {0.99198234f, 1.9839003f, -1.9839647f, -0.98402894f, 0.99198234f},
         {0.9879978f, 1.9758514f, -1.9759955f, -0.9761396f, 0.9879978f},
         {0.9840294f, 1.9678037f, -1.9680588f, -0.96831393f, 0.9840294f},
         {0.98007727f, 1.9597576f, -1.9601545f, -0.96055144f, 0.98007727f},
     }},
    // 48 kHz
    {{
         {0.99687386f, 0.9937496f, -0.99687386f},
         {0.012851715f, 0.97429276f, 0.012851715f},
         {0.67866135f, 0.3573246f, -0.67866135f},
         {0.4678192f, -0.064359665f, -0.4678192f},
         {0.39661598f, 0.20676422f, 0.39661598f},
         {0.05873871f, 0.88251877f, 0.05873871f},
     },
     {
         {2.7277767e-05f, 1.9851732f, 5.4555534e-05f, -0.9852823f, 2.7277767e-05f},
         {6.11479e-05f, 1.9777606f, 0.0001222958f, -0.9780052f, 6.11479e-05f},
         {0.000108305205f, 1.9703488f, 0.00021661041f, -0.97078204f, 0.000108305205f},
         {0.00016860083f, 1.9629382f, 0.00033720167f, -0.9636127f, 0.00016860083f},
     },
     {
         {0.9926313f, 1.9852084f, -1.9852626f, -0.98531693f, 0.9926313f},
         {0.9889675f, 1.9778132f, -1.977935f, -0.9780567f, 0.9889675f},
         {0.98531735f, 1.970419f, -1.9706347f, -0.9708503f, 0.98531735f},
         {0.98168087f, 1.963026f, -1.9633617f, -0.9636974f, 0.98168087f},
     }},
};

// Mix of the difference shaper: broadband share a of the high-passed input, low band weight b.
constexpr float kSpeakerBroadband = 0.5f;
constexpr float kSpeakerLowBand = 1.41f;
constexpr float kHeadphoneBroadband = 0.158f;
constexpr float kHeadphoneLowBand = 1.78f;

// Mix of the surround shaper: the 952 Hz low band and the high-passed-then-low-passed top band.
constexpr float kSurroundLowBand = 0.34f;
constexpr float kSurroundTopBand = 0.665f;

}  // namespace

const ShapingCrossoverSets& shapingCrossoverSets(RateClass rc) noexcept {
  int k = index(rc);
  if (k < 0 || k >= kRateClassCount) k = index(RateClass::k48000);
  return kSets[k];
}

void differenceShaper(const ControlBlock& cb, StateBlock& sb, float* x, float* t, int32_t n) noexcept {
  const bool headphones = cb.outputMode == OutputMode::kHeadphones;
  const float a = headphones ? kHeadphoneBroadband : kSpeakerBroadband;
  const float b = headphones ? kHeadphoneLowBand : kSpeakerLowBand;

  firstOrderSection(*sb.shapingCoeffs[0], &sb.frontDiffShaping[0], x, n);
  for (int32_t i = 0; i < n; ++i) t[i] = x[i];
  firstOrderSection(*sb.shapingCoeffs[1], &sb.frontDiffShaping[1], x, n);
  for (int32_t i = 0; i < n; ++i) x[i] = t[i] * a + x[i] * b;
  firstOrderSection(*sb.shapingCoeffs[2], &sb.frontDiffShaping[2], t, n);
  for (int32_t i = 0; i < n; ++i) x[i] = t[i] + x[i];
}

void surroundShaper(const StateBlock& sb, float* state, float* x, float* t, int32_t n) noexcept {
  for (int32_t i = 0; i < n; ++i) t[i] = x[i];
  firstOrderSection(*sb.shapingCoeffs[3], &state[0], x, n);
  firstOrderSection(*sb.shapingCoeffs[4], &state[1], x, n);
  firstOrderSection(*sb.shapingCoeffs[5], &state[2], t, n);
  for (int32_t i = 0; i < n; ++i) x[i] = t[i] * kSurroundLowBand + x[i] * kSurroundTopBand;
}

}  // namespace orla
