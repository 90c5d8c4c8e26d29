/* The audio run shared by the Windows host check (C, under Wine) and its native reference (C++ on Linux):
 * the same deterministic noise, the same objects, calls and chunk sizes, so both write the same floats.
 * Only integer arithmetic and exact conversions make the noise, so it is bit-identical everywhere. */
#ifndef ORLA_TESTS_WINDOWS_HOST_SCENARIO_H
#define ORLA_TESTS_WINDOWS_HOST_SCENARIO_H

#include <stdint.h>

typedef struct OrlaHostScenario {
  const char* name;
  uint32_t sampleRate;
  uint32_t inputs;
  uint32_t outputs;
  int32_t allowSixChannels; /* parameter 1 */
  int32_t outputMode;       /* parameter 6 */
  uint32_t seed;
} OrlaHostScenario;

enum { ORLA_HOST_FRAMES = 4096, ORLA_HOST_MAX_CHANNELS = 6, ORLA_HOST_SCENARIO_COUNT = 7 };

static const OrlaHostScenario kOrlaHostScenarios[ORLA_HOST_SCENARIO_COUNT] = {
    {"5.1 to stereo speakers, 48 kHz", 48000u, 6u, 2u, 0, 0, 0x1234567u},
    {"5.1 to six channels, 48 kHz", 48000u, 6u, 6u, 1, 2, 0x2345678u},
    {"stereo to stereo, 44.1 kHz", 44100u, 2u, 2u, 0, 0, 0x3456789u},
    {"quad to headphones, 32 kHz", 32000u, 4u, 2u, 0, 1, 0x456789Au},
    /* Rates that designed coefficients serve: on their own, and inside the resamplers. */
    {"5.1 to six channels, 96 kHz", 96000u, 6u, 6u, 1, 2, 0x56789ABu},
    {"stereo to headphones, 22.05 kHz", 22050u, 2u, 2u, 0, 1, 0x6789ABCu},
    {"5.1 to headphones, 192 kHz", 192000u, 6u, 2u, 0, 1, 0x789ABCDu},
};

/* Process is called with these frame counts in turn (whole blocks, partial blocks, single frames). */
static const uint32_t kOrlaHostChunks[6] = {256u, 37u, 1u, 100u, 16u, 511u};

/* xorshift32 noise in [-0.5, 0.5): a 24-bit integer scaled by a power of two, exact in single precision. */
static inline float orlaHostNoise(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return (float)((int32_t)(x >> 8) - 8388608) * (1.0f / 16777216.0f);
}

/* Fills frames * channels interleaved samples. */
static inline void orlaHostFillNoise(float* out, uint32_t frames, uint32_t channels, uint32_t seed) {
  uint32_t state = seed ? seed : 1u;
  uint32_t i;
  for (i = 0; i < frames * channels; ++i) out[i] = orlaHostNoise(&state);
}

#endif /* ORLA_TESTS_WINDOWS_HOST_SCENARIO_H */
