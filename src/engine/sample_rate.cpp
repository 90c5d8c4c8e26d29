#include "engine/sample_rate.h"

#include "blocks/buffer_ops.h"
#include "blocks/finite.h"
#include "engine/healing.h"
#include "engine/io_stage.h"
#include "engine/rate_design.h"

namespace orla {

void initRateBlock(RateBlock& rb) noexcept {
  rb = RateBlock{};
  rb.factor = 1;
  rb.designed = false;
  resampler::design(1, rb.resampler);
}

void planSampleRate(uint32_t sampleRate, RateBlock& rb) noexcept {
  const RateClass rc = rateClassFor(sampleRate);
  const int32_t factor = oversamplingFor(sampleRate);
  rb.sampleRate = sampleRate;
  rb.factor = factor;
  rb.engineRate = static_cast<uint32_t>(factor) * sampleRate;  // below kLowestTableRate x 8: no overflow
  // The class's own tables where they serve the rate as they are, and where the engine runs at the
  // class's nominal rate (designing for it would give them back, to a unit in the last place).
  rb.designed = !usesClassTables(sampleRate) && rb.engineRate != nominalRate(rc);
  if (rb.designed) {
    const double engineRate = static_cast<double>(rb.engineRate);
    const double passband = factor > 1 ? kResampledPassband * static_cast<double>(sampleRate) : engineRate;
    designRateTables(engineRate, rc, passband, rb.tables);
  }
  resampler::design(factor, rb.resampler);
}

void bindSampleRate(const ControlBlock& cb, uint32_t sampleRate, RateBlock& rb, CoeffBlock& coeffs,
                    StateBlock& state) noexcept {
  planSampleRate(sampleRate, rb);
  bindRateTables(cb, rb.designed ? rb.tables : classTables(rateClassFor(sampleRate)), coeffs, state);
}

void runEngineAtRate(const ControlBlock& cb, const RateBlock& rb, const CoeffBlock& coeffs, StateBlock& state,
                     float* const* planes, EnginePlanes& enginePlanes, int32_t n) noexcept {
  const int32_t k = rb.factor;
  if (k <= 1) {
    runEngine(cb, coeffs, state, planes, n);
    return;
  }
  RateChangeState& rs = state.rateChange;
  for (int p = 0; p < kOutputPlaneCount; ++p)
    resampler::interpolate(rb.resampler, rs.up[p], planes[p], enginePlanes.s[p], n);
  clearRun(enginePlanes.s[kPlaneCs], k * n);  // carries nothing in any layout

  float* block[kInputPlaneCount];
  for (int32_t j = 0; j < k; ++j) {
    for (int p = 0; p < kInputPlaneCount; ++p) block[p] = enginePlanes.s[p] + j * n;
    runEngine(cb, coeffs, state, block, n);
  }

  // The engine tested its own output, but finite samples near the top of the float range can still sum
  // to an infinity in the decimator: such a block heals as one inside the engine does.
  uint32_t nonFinite = 0;
  for (int p = 0; p < kOutputPlaneCount; ++p) {
    resampler::decimate(rb.resampler, rs.down[p], enginePlanes.s[p], planes[p], n);
    nonFinite |= nonFiniteFlags(planes[p], n);
  }
  if (nonFinite != 0) healBlock(state, planes, n);
}

}  // namespace orla
