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

// A whole chunk. With SSE2 the peak is taken by the float maximum of the finite magnitudes, one step where
// an integer maximum of four lanes takes four (SSE2 has none): for non-negative finite floats, subnormals
// included, the order by value is the order of their patterns, so it is the same peak.
inline ChunkCounts countWholeChunk(const float* s) {
#if defined(__SSE2__)
  const __m128i magnitudeBits = _mm_set1_epi32(kMagnitudeBits);
  const __m128i largestFinite = _mm_set1_epi32(kInfinityBits - 1);
  const __m128i fullScale = _mm_set1_epi32(kFullScaleBits);
  __m128 peak = _mm_setzero_ps();
  __m128i overs = _mm_setzero_si128(), nonFinite = _mm_setzero_si128();
  for (size_t i = 0; i < kChunk; i += 4) {
    __m128i magnitude = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), magnitudeBits);
    const __m128i infinite = _mm_cmpgt_epi32(magnitude, largestFinite);  // all ones for infinities and NaN
    magnitude = _mm_andnot_si128(infinite, magnitude);
    peak = _mm_max_ps(peak, _mm_castsi128_ps(magnitude));
    overs = _mm_sub_epi32(overs, _mm_cmpgt_epi32(magnitude, fullScale));
    nonFinite = _mm_sub_epi32(nonFinite, infinite);
  }
  alignas(16) int32_t peaks[4];
  alignas(16) uint32_t over[4], bad[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(peaks), _mm_castps_si128(peak));
  _mm_store_si128(reinterpret_cast<__m128i*>(over), overs);
  _mm_store_si128(reinterpret_cast<__m128i*>(bad), nonFinite);
  return {std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3])), over[0] + over[1] + over[2] + over[3],
          bad[0] + bad[1] + bad[2] + bad[3]};
#else
  return countChunk(s, kChunk);
#endif
}

#if defined(__SSE2__)
// The usual chunk, all of it finite and within full scale: its peak merged into the lanes of peak, and
// true. False, with peak as it was, for a chunk that holds a sample beyond full scale, an infinity or
// NaN: one test of the patterns (magnitudes above that of 1.0) finds them, leaving the counting to the
// chunk's full look.
inline bool takeQuietChunk(const float* s, __m128& peak) {
  const __m128i magnitudeBits = _mm_set1_epi32(kMagnitudeBits);
  const __m128i fullScale = _mm_set1_epi32(kFullScaleBits);
  __m128 chunkPeak = _mm_setzero_ps();
  __m128i loud = _mm_setzero_si128();
  for (size_t i = 0; i < kChunk; i += 4) {
    const __m128i magnitude = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), magnitudeBits);
    loud = _mm_or_si128(loud, _mm_cmpgt_epi32(magnitude, fullScale));
    chunkPeak = _mm_max_ps(chunkPeak, _mm_castsi128_ps(magnitude));
  }
  if (_mm_movemask_epi8(loud) != 0) return false;
  peak = _mm_max_ps(peak, chunkPeak);
  return true;
}
#endif

}  // namespace

void SampleMeter::scan(float* samples, size_t frames, uint32_t channels, int64_t firstFrame, bool zeroNonFinite) {
  const size_t count = frames * channels;
  int32_t peakBits;
  std::memcpy(&peakBits, &counts_.peak, sizeof peakBits);
#if defined(__SSE2__)
  // The peak of the quiet chunks stays in four lanes until the end (finite magnitudes only, so the float
  // maximum is the maximum of the patterns).
  __m128 quietPeak = _mm_setzero_ps();
#endif
  for (size_t start = 0; start < count; start += kChunk) {
    float* chunk = samples + start;
    const size_t n = std::min(kChunk, count - start);
#if defined(__SSE2__)
    if (n == kChunk && takeQuietChunk(chunk, quietPeak)) continue;
#endif
    const ChunkCounts c = n == kChunk ? countWholeChunk(chunk) : countChunk(chunk, n);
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
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_castps_si128(quietPeak));
  peakBits = std::max(std::max(peakBits, std::max(lanes[0], lanes[1])), std::max(lanes[2], lanes[3]));
#endif
  std::memcpy(&counts_.peak, &peakBits, sizeof peakBits);
}

}  // namespace orla_cli
