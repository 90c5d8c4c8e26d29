// Four independent single-precision lanes in one vector register, for stages that advance several filter
// sections of the same kind in step: each lane holds one section's coefficients and state words, and every
// operation is the IEEE single-precision operation on each lane, exactly the scalar recurrence of
// filter_sections.h (no fused multiply-add, no reordering).
#pragma once

#include <cstdint>

#include "blocks/filter_sections.h"
#include "blocks/vectors.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace orla {

/// yes where the mask is set, no elsewhere, bit for bit.
inline Lanes4 select(Mask4 m, Lanes4 yes, Lanes4 no) noexcept {
  return (Lanes4)(((Mask4)yes & m) | ((Mask4)no & ~m));
}

/// a > b ? a : b in each lane (b where either is NaN, or where both are zeros), in one instruction where the
/// processor's maximum has exactly that rule.
inline Lanes4 greaterOf(Lanes4 a, Lanes4 b) noexcept {
#if defined(__SSE__)
  return (Lanes4)_mm_max_ps((__m128)a, (__m128)b);
#else
  return select(a > b, a, b);
#endif
}

/// a < b ? a : b in each lane (b where either is NaN, or where both are zeros).
inline Lanes4 lesserOf(Lanes4 a, Lanes4 b) noexcept {
#if defined(__SSE__)
  return (Lanes4)_mm_min_ps((__m128)a, (__m128)b);
#else
  return select(a < b, a, b);
#endif
}

/// Four vectors read as the rows of a 4 x 4 block, transposed in place: lane k of row j moves to lane j of
/// row k.
inline void transpose(Lanes4& a, Lanes4& b, Lanes4& c, Lanes4& d) noexcept {
  const Lanes4 t0 = shuffle<0, 4, 1, 5>(a, b);
  const Lanes4 t1 = shuffle<2, 6, 3, 7>(a, b);
  const Lanes4 t2 = shuffle<0, 4, 1, 5>(c, d);
  const Lanes4 t3 = shuffle<2, 6, 3, 7>(c, d);
  a = shuffle<0, 1, 4, 5>(t0, t2);
  b = shuffle<2, 3, 6, 7>(t0, t2);
  c = shuffle<0, 1, 4, 5>(t1, t3);
  d = shuffle<2, 3, 6, 7>(t1, t3);
}

/// Bit k set where lane k of the mask is set.
inline int32_t maskBits(Mask4 m) noexcept {
#if defined(__SSE__)
  return _mm_movemask_ps((__m128)m);
#else
  return (m[0] != 0 ? 1 : 0) | (m[1] != 0 ? 2 : 0) | (m[2] != 0 ? 4 : 0) | (m[3] != 0 ? 8 : 0);
#endif
}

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
