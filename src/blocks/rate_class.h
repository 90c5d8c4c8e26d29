#pragma once

#include <cstdint>

namespace orla {

/// The three sample-rate classes the coefficient tables are designed for.
enum class RateClass : int32_t { k32000 = 0, k44100 = 1, k48000 = 2 };
constexpr int kRateClassCount = 3;

constexpr int index(RateClass rc) { return static_cast<int>(rc); }

/// The rate a class's tables are designed for: 32000, 44100 or 48000 Hz.
constexpr uint32_t nominalRate(RateClass rc) {
  return rc == RateClass::k32000 ? 32000u : (rc == RateClass::k44100 ? 44100u : 48000u);
}

/// The class whose design serves sample rate r (any rate is accepted).
constexpr RateClass rateClassFor(uint32_t r) {
  return r < 38050u ? RateClass::k32000 : (r < 46050u ? RateClass::k44100 : RateClass::k48000);
}

}  // namespace orla
