// The five recursive section kinds every filter of the engine is built from, and the flush ring that forces
// decayed state words to exactly zero, one word per processing call. A section owns nothing: coefficients
// are read-only sets in the rate-class tables, state words live in the owning block's state record.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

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

/// For the visitors of a state record (forEachWord), which take the record const or not: State is Record or
/// const Record.
template <class State, class Record>
using IfRecord = std::enable_if_t<std::is_same_v<std::remove_const_t<State>, Record>, int>;

// Every value of a set, in declaration order, for checks that walk whole tables (each table type has its
// forEachValue beside it, built from these).
template <class F>
void forEachValue(const BiquadCoeffs& c, F&& f) {
  f(c.c0), f(c.c1), f(c.c2), f(c.c3), f(c.c4);
}
template <class F>
void forEachValue(const ResonatorCoeffs& c, F&& f) {
  f(c.g), f(c.p1), f(c.p2);
}
template <class F>
void forEachValue(const FirstOrderCoeffs& c, F&& f) {
  f(c.c0), f(c.c1), f(c.c2);
}
template <class F>
void forEachValue(const LowpassCoeffs& c, F&& f) {
  f(c.g), f(c.p);
}
template <class F>
void forEachValue(const AllpassCoeffs& c, F&& f) {
  f(c.c0), f(c.c1);
}

// Runners: one section's coefficients and state words held in locals (registers) across a run of samples,
// for stages that advance several independent sections sample by sample in one loop, so that their
// recursions overlap instead of running one after another. Load from the coefficients and the state words,
// step once per sample in order, store the words back. A step is exactly the section's recurrence below.

/// Transposed direct form II.
struct BiquadRunner {
  float c0, c1, c2, c3, c4, s0, s1;
  BiquadRunner(const BiquadCoeffs& c, const float* state) noexcept
      : c0(c.c0), c1(c.c1), c2(c.c2), c3(c.c3), c4(c.c4), s0(state[0]), s1(state[1]) {}
  float step(float x) noexcept {
    const float y = c0 * x + s0;
    s0 = c1 * y + c2 * x + s1;
    s1 = c3 * y + c4 * x;
    return y;
  }
  void store(float* state) const noexcept {
    state[0] = s0;
    state[1] = s1;
  }
};

/// The same section with its two state words in double precision: for sections whose poles lie so close to
/// z = 1 (a high-pass or low-pass at 80 to 200 Hz far above 48 kHz) that rounding single-precision state
/// words would move their response below the corner. The coefficients stay single precision; the output is
/// rounded once. Words that decay below kWideFloor in silence are set to zero, so no subnormal value stays.
struct WideBiquadRunner {
  static constexpr double kWideFloor = 1e-30;
  double c0, c1, c2, c3, c4, s0, s1;
  WideBiquadRunner(const BiquadCoeffs& c, const double* state) noexcept
      : c0(c.c0), c1(c.c1), c2(c.c2), c3(c.c3), c4(c.c4), s0(state[0]), s1(state[1]) {}
  float step(float in) noexcept {
    const double x = in;
    const double y = c0 * x + s0;
    s0 = c1 * y + c2 * x + s1;
    s1 = c3 * y + c4 * x;
    return static_cast<float>(y);
  }
  void store(double* state) const noexcept {
    state[0] = (s0 < kWideFloor && s0 > -kWideFloor) ? 0.0 : s0;
    state[1] = (s1 < kWideFloor && s1 > -kWideFloor) ? 0.0 : s1;
  }
};

struct ResonatorRunner {
  float g, p1, p2, s0, s1;
  ResonatorRunner(const ResonatorCoeffs& c, const float* state) noexcept
      : g(c.g), p1(c.p1), p2(c.p2), s0(state[0]), s1(state[1]) {}
  float step(float x) noexcept {
    const float gx = g * x;
    const float y = gx + s0;
    s0 = p1 * y + s1;
    s1 = p2 * y - gx;
    return y;
  }
  void store(float* state) const noexcept {
    state[0] = s0;
    state[1] = s1;
  }
};

struct FirstOrderRunner {
  float c0, c1, c2, s;
  FirstOrderRunner(const FirstOrderCoeffs& c, const float* state) noexcept
      : c0(c.c0), c1(c.c1), c2(c.c2), s(*state) {}
  float step(float x) noexcept {
    const float y = c0 * x + s;
    s = c1 * y + c2 * x;
    return y;
  }
  void store(float* state) const noexcept { *state = s; }
};

struct LowpassRunner {
  float g, p, s;
  LowpassRunner(const LowpassCoeffs& c, const float* state) noexcept : g(c.g), p(c.p), s(*state) {}
  float step(float x) noexcept {
    const float gx = g * x;
    const float y = gx + s;
    s = gx + p * y;
    return y;
  }
  void store(float* state) const noexcept { *state = s; }
};

struct AllpassRunner {
  float c0, c1, s;
  AllpassRunner(const AllpassCoeffs& c, const float* state) noexcept : c0(c.c0), c1(c.c1), s(*state) {}
  float step(float x) noexcept {
    const float y = c0 * x + s;
    s = x + c1 * y;
    return y;
  }
  void store(float* state) const noexcept { *state = s; }
};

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

/// Zeroes a word that has decayed below kFlushThreshold; NaN fails both tests and is kept. True when the word
/// changed (a value other than +0 set to +0), for runners that keep copies of the words in registers.
inline bool flushWord(float& w) noexcept {
  if (w > -kFlushThreshold && w < kFlushThreshold) {
    const bool changed = w != 0.0f || std::signbit(w);
    w = 0.0f;
    return changed;
  }
  return false;
}

/// One flush step; true when it changed the word under the cursor.
template <int Capacity>
inline bool flushStep(FlushRing<Capacity>& ring) noexcept {
  const bool changed = flushWord(*ring.entries[ring.cursor]);
  ring.cursor += 1;
  if (ring.cursor == ring.count) ring.cursor = 0;
  return changed;
}

}  // namespace orla
