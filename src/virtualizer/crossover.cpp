/*
 * Tracks the crossover pair in force and points the low-pass and high-pass at it.
 */
#include "virtualizer/crossover.h"

namespace orla::crossover {

void initCoeffs(CrossoverCoeffs& coeffs) noexcept {
  coeffs.sets = nullptr;
  coeffs.pair = 0;
  coeffs.lowpass = nullptr;
  coeffs.highpass = nullptr;
}

void derive(int32_t choice, const CrossoverSets& sets, CrossoverCoeffs& coeffs) noexcept {
  // Choice 7 after 2 keeps pair 2, now taken from the new sets.
  if (choice >= 0 && choice < kCrossoverPairCount) coeffs.pair = choice;
  coeffs.sets = &sets;
  coeffs.lowpass = &sets.lowpass[coeffs.pair];
  coeffs.highpass = &sets.highpass[coeffs.pair];
}

}  // namespace orla::crossover
