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

/// The rates the class tables serve as they are: 0.8 x 32000 to 1.2 x 48000 Hz. Every other rate gets
/// tables designed for it from its class.
constexpr uint32_t kLowestTableRate = 25600u;
constexpr uint32_t kHighestTableRate = 57600u;
constexpr bool usesClassTables(uint32_t r) { return r >= kLowestTableRate && r <= kHighestTableRate; }

}  // namespace orla
