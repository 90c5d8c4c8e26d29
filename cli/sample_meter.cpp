#include "sample_meter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace orla_cli {
namespace {

// The scan works on the bits: a float's magnitude is its pattern without the sign bit, and finite
// magnitudes order like those patterns as (non-negative) integers, so the peak is an integer maximum.
// Magnitudes from the infinity pattern up are infinities and NaN.
constexpr int32_t kMagnitudeBits = 0x7fffffff;
constexpr int32_t kInfinityBits = 0x7f800000;
constexpr int32_t kFullScaleBits = 0x3f800000;  // 1.0f

// Samples per chunk: a loop of this fixed length compiles to vector code.
constexpr size_t kChunk = 64;

struct ChunkCounts {
  int32_t peakBits;
  uint32_t overs;
  uint32_t nonFinite;
};

inline ChunkCounts countChunk(const float* s, size_t n) {
  int32_t peak = 0;
  uint32_t overs = 0, nonFinite = 0;
  for (size_t i = 0; i < n; ++i) {
    int32_t bits;
    std::memcpy(&bits, s + i, sizeof bits);
    const int32_t magnitude = bits & kMagnitudeBits;
    const int32_t m = magnitude < kInfinityBits ? magnitude : 0;
    nonFinite += magnitude >= kInfinityBits;
    peak = peak > m ? peak : m;
    overs += m > kFullScaleBits;
  }
  return {peak, overs, nonFinite};
}

#if defined(__SSE2__)
// A whole chunk in one look: the float maximum of its magnitudes into chunkPeak, and the samples whose
// magnitude lies above that of 1.0 as lanes of counts. Those counts take in infinities and NaN too, so a
// chunk of none is finite and within full scale (the usual one); a chunk without infinities and NaN has
// them for its overs and chunkPeak for its peak: SSE2 has no integer maximum of four lanes, but for
// non-negative finite floats, subnormals included, the order by value is the order of their patterns.
// Two sets of lanes halve the chains of dependent steps.
inline void lookAtChunk(const float* s, __m128& chunkPeak, __m128i& above) {
  const __m128i magnitudeBits = _mm_set1_epi32(kMagnitudeBits);
  const __m128i fullScale = _mm_set1_epi32(kFullScaleBits);
  __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();
  __m128i a0 = _mm_setzero_si128(), a1 = _mm_setzero_si128();
  for (size_t i = 0; i < kChunk; i += 8) {
    const __m128i m0 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), magnitudeBits);
    const __m128i m1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4)), magnitudeBits);
    a0 = _mm_sub_epi32(a0, _mm_cmpgt_epi32(m0, fullScale));
    a1 = _mm_sub_epi32(a1, _mm_cmpgt_epi32(m1, fullScale));
    p0 = _mm_max_ps(p0, _mm_castsi128_ps(m0));
    p1 = _mm_max_ps(p1, _mm_castsi128_ps(m1));
  }
  chunkPeak = _mm_max_ps(p0, p1);
  above = _mm_add_epi32(a0, a1);
}

// True when a whole chunk holds no infinity or NaN.
inline bool wholeChunkFinite(const float* s) {
  const __m128i magnitudeBits = _mm_set1_epi32(kMagnitudeBits);
  const __m128i largestFinite = _mm_set1_epi32(kInfinityBits - 1);
  __m128i infinite = _mm_setzero_si128();
  for (size_t i = 0; i < kChunk; i += 4) {
    const __m128i magnitude = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), magnitudeBits);
    infinite = _mm_or_si128(infinite, _mm_cmpgt_epi32(magnitude, largestFinite));
  }
  return _mm_movemask_epi8(infinite) == 0;
}

inline uint32_t laneSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}
#endif

}  // namespace

void SampleMeter::scan(float* samples, size_t frames, uint32_t channels, int64_t firstFrame, bool zeroNonFinite) {
  const size_t count = frames * channels;
  int32_t peakBits;
  std::memcpy(&peakBits, &counts_.peak, sizeof peakBits);
#if defined(__SSE2__)
  // The peak of the finite whole chunks stays in four lanes until the end.
  __m128 finitePeak = _mm_setzero_ps();
#endif
  for (size_t start = 0; start < count; start += kChunk) {
    float* chunk = samples + start;
    const size_t n = std::min(kChunk, count - start);
#if defined(__SSE2__)
    if (n == kChunk) {
      __m128 chunkPeak;
      __m128i above;
      lookAtChunk(chunk, chunkPeak, above);
      const bool none = _mm_movemask_epi8(_mm_cmpeq_epi32(above, _mm_setzero_si128())) == 0xFFFF;
      if (none || wholeChunkFinite(chunk)) {
        finitePeak = _mm_max_ps(finitePeak, chunkPeak);
        if (!none) counts_.overs += laneSum(above);
        continue;
      }
      // Else the chunk holds infinities or NaN, and takes the plain look below.
    }
#endif
    const ChunkCounts c = countChunk(chunk, n);
    peakBits = std::max(peakBits, c.peakBits);
    counts_.overs += c.overs;
    if (c.nonFinite == 0) continue;
    // The rare chunk that holds infinities or NaN: where the first one is, and clean them where asked.
    for (size_t i = 0; i < n; ++i) {
      int32_t bits;
      std::memcpy(&bits, chunk + i, sizeof bits);
      if ((bits & kMagnitudeBits) < kInfinityBits) continue;
      if (counts_.nonFinite++ == 0) {
        counts_.firstNonFinite = firstFrame + static_cast<int64_t>((start + i) / channels);
      }
      if (zeroNonFinite) chunk[i] = 0.0f;
    }
  }
#if defined(__SSE2__)
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_castps_si128(finitePeak));
  peakBits = std::max(std::max(peakBits, std::max(lanes[0], lanes[1])), std::max(lanes[2], lanes[3]));
#endif
  std::memcpy(&counts_.peak, &peakBits, sizeof peakBits);
}

}  // namespace orla_cli
