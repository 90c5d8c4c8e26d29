// The five recursive section kinds every filter of the engine is built from, and the flush ring that forces
// decayed state words to exactly zero, one word per processing call. A section owns nothing: coefficients
// are read-only sets in the rate-class tables, state words live in the owning block's state record.
#pragma once

#include <cstdint>

namespace orla {

/// (c0 + c2 z^-1 + c4 z^-2) / (1 - c1 z^-1 - c3 z^-2); feedback coefficients carry the sign that is added.
struct BiquadCoeffs {
  float c0, c1, c2, c3, c4;
};
/// g (1 - z^-2) / (1 - p1 z^-1 - p2 z^-2).
struct ResonatorCoeffs {
  float g, p1, p2;
};
/// (c0 + c2 z^-1) / (1 - c1 z^-1).
struct FirstOrderCoeffs {
  float c0, c1, c2;
};
/// g (1 + z^-1) / (1 - p z^-1).
struct LowpassCoeffs {
  float g, p;
};
/// (c0 + z^-1) / (1 - c1 z^-1); an all-pass when c1 = -c0.
struct AllpassCoeffs {
  float c0, c1;
};

// Each section processes n samples (n <= 0 processes nothing). State pointers address the section's
// words: two (s0, s1) for the biquad and the resonator, one for the others.

/// Transposed direct form II; in and out may be the same buffer.
void biquadSection(const BiquadCoeffs& c, float* state, const float* in, float* out, int32_t n) noexcept;
/// in and out are different buffers.
void resonatorSection(const ResonatorCoeffs& c, float* state, const float* in, float* out, int32_t n) noexcept;
void firstOrderSection(const FirstOrderCoeffs& c, float* state, float* buf, int32_t n) noexcept;
void lowpassSection(const LowpassCoeffs& c, float* state, float* buf, int32_t n) noexcept;
void allpassSection(const AllpassCoeffs& c, float* state, float* buf, int32_t n) noexcept;

/// Words with magnitude strictly below this are flushed (the single-precision value nearest 1e-15).
constexpr float kFlushThreshold = 1e-15f;

/// A ring of references to the state words of one state record. Each flush step tests the word under the
/// cursor and zeroes it when it has decayed below kFlushThreshold, then advances the cursor.
template <int Capacity>
struct FlushRing {
  float* entries[Capacity];
  int32_t cursor;
  int32_t count;
};

template <int Capacity>
inline void reset(FlushRing<Capacity>& ring) noexcept {
  ring.cursor = 0;
  ring.count = 0;
}

template <int Capacity>
inline void registerWord(FlushRing<Capacity>& ring, float* word) noexcept {
  ring.entries[ring.count] = word;
  ring.count += 1;
}

template <int Capacity>
inline void flushStep(FlushRing<Capacity>& ring) noexcept {
  float& w = *ring.entries[ring.cursor];
  if (w > -kFlushThreshold && w < kFlushThreshold) w = 0.0f;  // NaN fails both tests and is kept
  ring.cursor += 1;
  if (ring.cursor == ring.count) ring.cursor = 0;
}

}  // namespace orla
