#include "sample_meter.h"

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

}  // namespace

void SampleMeter::scan(float* samples, size_t frames, uint32_t channels, int64_t firstFrame, bool zeroNonFinite) {
  const size_t count = frames * channels;
  int32_t peakBits;
  std::memcpy(&peakBits, &counts_.peak, sizeof peakBits);
  for (size_t start = 0; start < count; start += kChunk) {
    float* chunk = samples + start;
    const size_t n = std::min(kChunk, count - start);
    const ChunkCounts c = n == kChunk ? countChunk(chunk, kChunk) : countChunk(chunk, n);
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
  std::memcpy(&counts_.peak, &peakBits, sizeof peakBits);
}

}  // namespace orla_cli
