#include "virtualizer/crossover.h"

namespace orla {
namespace crossover {

void defaults(CrossoverSettings& settings) noexcept { settings.choice = 0; }

void initCoeffs(CrossoverCoeffs& coeffs) noexcept {
  coeffs.sets = nullptr;
  coeffs.pair = 0;
  coeffs.lowpass = nullptr;
  coeffs.highpass = nullptr;
}

void derive(const CrossoverSettings& settings, const CrossoverSets& sets, CrossoverCoeffs& coeffs) noexcept {
  const int32_t choice = settings.choice;
  if (choice >= 0 && choice < kCrossoverPairCount) coeffs.pair = choice;
  coeffs.sets = &sets;
  coeffs.lowpass = &sets.lowpass[coeffs.pair];
  coeffs.highpass = &sets.highpass[coeffs.pair];
}

}  // namespace crossover

void designCrossover(const iir::RateDesign& d, CrossoverSets& out) noexcept {
  // Carried over at their resonance, which keeps their -3 dB points; a fit would only trade them for a
  // stop band that the zeros at the new Nyquist frequency hold down at low rates.
  using iir::carrySecond;
  using iir::fromCoeffs;
  using iir::Kind;
  using iir::roundSecondOrder;
  const CrossoverSets& table = crossover::classTable(d.rateClass);
  for (int k = 0; k < kCrossoverPairCount; ++k) {
    out.lowpass[k] = roundSecondOrder(carrySecond(d, fromCoeffs(table.lowpass[k])), Kind::kLowpass2);
    out.highpass[k] = roundSecondOrder(carrySecond(d, fromCoeffs(table.highpass[k])), Kind::kHighpass2);
  }
  // Above the classes' rates the poles of these sections approach z = 1 (within 0.3 % at 176.4 kHz), and
  // rounding single-precision state words would move the response below the corner by up to a decibel at
  // 96 kHz and several from 176.4 kHz on; their state words are kept in double precision there.
  out.wideState = d.rate > kHighestTableRate;
}

}  // namespace orla
