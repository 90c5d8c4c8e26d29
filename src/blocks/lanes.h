// Four independent single-precision lanes in one vector register, for stages that advance several filter
// sections of the same kind in step: each lane holds one section's coefficients and state words, and every
// operation is the IEEE single-precision operation on each lane, exactly the scalar recurrence of
// filter_sections.h (no fused multiply-add, no reordering).
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"

namespace orla {

typedef float Lanes4 __attribute__((vector_size(16)));

/// Four first-order sections, one per lane; a lane without a section (a null set) runs zeros.
struct FirstOrderLanes {
  Lanes4 c0, c1, c2, s;
  FirstOrderLanes(const FirstOrderCoeffs* const sets[4], const float* const words[4]) noexcept {
    for (int k = 0; k < 4; ++k) {
      c0[k] = sets[k] ? sets[k]->c0 : 0.0f;
      c1[k] = sets[k] ? sets[k]->c1 : 0.0f;
      c2[k] = sets[k] ? sets[k]->c2 : 0.0f;
      s[k] = words[k] ? *words[k] : 0.0f;
    }
  }
  /// The state words again (the coefficients kept), for the next run of samples.
  void load(const float* const words[4]) noexcept {
    for (int k = 0; k < 4; ++k) s[k] = words[k] ? *words[k] : 0.0f;
  }
  Lanes4 step(Lanes4 x) noexcept {
    const Lanes4 y = c0 * x + s;
    s = c1 * y + c2 * x;
    return y;
  }
  void store(int lane, float* word) const noexcept { *word = s[lane]; }
};

/// Four biquad sections (transposed direct form II), one per lane; a lane without a section runs zeros.
struct BiquadLanes {
  Lanes4 c0, c1, c2, c3, c4, s0, s1;
  BiquadLanes(const BiquadCoeffs* const sets[4], const float* const words[4]) noexcept {
    for (int k = 0; k < 4; ++k) {
      const BiquadCoeffs z{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
      const BiquadCoeffs& c = sets[k] ? *sets[k] : z;
      c0[k] = c.c0;
      c1[k] = c.c1;
      c2[k] = c.c2;
      c3[k] = c.c3;
      c4[k] = c.c4;
      s0[k] = words[k] ? words[k][0] : 0.0f;
      s1[k] = words[k] ? words[k][1] : 0.0f;
    }
  }
  /// The state words again (the coefficients kept), for the next run of samples.
  void load(const float* const words[4]) noexcept {
    for (int k = 0; k < 4; ++k) {
      s0[k] = words[k] ? words[k][0] : 0.0f;
      s1[k] = words[k] ? words[k][1] : 0.0f;
    }
  }
  Lanes4 step(Lanes4 x) noexcept {
    const Lanes4 y = c0 * x + s0;
    s0 = c1 * y + c2 * x + s1;
    s1 = c3 * y + c4 * x;
    return y;
  }
  void store(int lane, float* words) const noexcept {
    words[0] = s0[lane];
    words[1] = s1[lane];
  }
};

}  // namespace orla
