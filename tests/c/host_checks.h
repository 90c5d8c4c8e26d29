/* The checks a C host makes of the library through the header's C view: identity, configuration,
 * destruction, parameters, the deferred queue and the shared audio scenarios. Included by the Linux C host
 * (linked against the shared library) and the Windows one (which resolves the two entry points at run
 * time); each hands over the entry points it found. C11. */
#ifndef ORLA_TESTS_C_HOST_CHECKS_H
#define ORLA_TESTS_C_HOST_CHECKS_H

#include <math.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_scenario.h"
#include "orla/orla.h"

/* The table the header declares must sit where the library's compiler puts each operation. */
#if defined(_WIN32)
enum { kSlotZeroEntries = 1 };
_Static_assert(offsetof(IZelTechWrapperVtbl, ScalarDeletingDestructor) == 0, "slot 0");
#else
enum { kSlotZeroEntries = 2 };
_Static_assert(offsetof(IZelTechWrapperVtbl, Destructor) == 0, "slot 0, first entry");
_Static_assert(offsetof(IZelTechWrapperVtbl, DeletingDestructor) == sizeof(void*), "slot 0, second entry");
#endif
#define ORLA_SLOT_AT(field, slot)                                                                   \
  _Static_assert(offsetof(IZelTechWrapperVtbl, field) == (kSlotZeroEntries + (slot)-1) * sizeof(void*), \
                 #field " sits in slot " #slot)
ORLA_SLOT_AT(IsConfigured, 1);
ORLA_SLOT_AT(SetDeferredMode, 2);
ORLA_SLOT_AT(ApplyDeferred, 3);
ORLA_SLOT_AT(Configure, 4);
ORLA_SLOT_AT(SetParameterBlob, 5);
ORLA_SLOT_AT(SetParameter, 6);
ORLA_SLOT_AT(GetParameterBlob, 7);
ORLA_SLOT_AT(GetParameter, 8);
ORLA_SLOT_AT(Process, 9);
ORLA_SLOT_AT(GetTechnologyId, 10);
ORLA_SLOT_AT(Reserved1, 11);
ORLA_SLOT_AT(Reserved2, 12);
_Static_assert(sizeof(IZelTechWrapperVtbl) == (kSlotZeroEntries + 12) * sizeof(void*), "13 slots");
#undef ORLA_SLOT_AT

typedef IZelTechWrapper* (ORLA_CDECL* OrlaCreateFn)(void);
typedef void(ORLA_CDECL* OrlaDestroyFn)(IZelTechWrapper* object);

static OrlaCreateFn createInstance;
static OrlaDestroyFn destroyInstance;
static int failures = 0;

#define CHECK(cond)                                                       \
  do {                                                                    \
    if (!(cond)) {                                                        \
      ++failures;                                                         \
      fprintf(stderr, "FAILED line %d: %s\n", __LINE__, #cond);           \
    }                                                                     \
  } while (0)
#define CHECK_EQ(a, b)                                                                           \
  do {                                                                                           \
    long long va_ = (long long)(a), vb_ = (long long)(b);                                        \
    if (va_ != vb_) {                                                                            \
      ++failures;                                                                                \
      fprintf(stderr, "FAILED line %d: %s == %s (%lld vs %lld)\n", __LINE__, #a, #b, va_, vb_);   \
    }                                                                                            \
  } while (0)

/* `delete p` as a host compiled for this platform would write it: the deleting entry of slot 0. */
static void deleteObject(IZelTechWrapper* o) {
#if defined(_WIN32)
  o->lpVtbl->ScalarDeletingDestructor(ORLA_C_THIS(o), 1);
#else
  o->lpVtbl->DeletingDestructor(o);
#endif
}

static const int32_t kDefaults[] = {1, 0, -6, 0, -2, 1, 0, 1, 3, 30, 50, 30,
                                   30, 60, 1, 0, 80, 50, 75, 40, 0, 1, 0, 30};
/* One default per parameter: a parameter added to the header without its default fails to compile. */
typedef char kDefaultsPerParameter[sizeof kDefaults / sizeof kDefaults[0] == ORLA_PARAM_COUNT ? 1 : -1];

static const uint8_t kIdentifier[16] = {0x79, 0x4D, 0x58, 0x33, 0xA6, 0xB7, 0x8F, 0x4A,
                                        0xA1, 0xC8, 0x06, 0x94, 0xD3, 0x7C, 0x12, 0xB4};

static int32_t parameterOf(IZelTechWrapper* o, uint32_t id) {
  int32_t v = INT32_MIN;
  CHECK(orla_get(o, id, &v));
  return v;
}

static void checkDefaults(IZelTechWrapper* o, const char* when) {
  uint32_t id;
  int32_t untouched = 12345;
  for (id = 0; id < ORLA_PARAM_COUNT; ++id) {
    int32_t v = INT32_MIN;
    const bool ok = orla_get(o, id, &v);
    if (!ok || v != kDefaults[id]) {
      ++failures;
      fprintf(stderr, "FAILED %s: parameter %u read %d/%d, expected 1/%d\n", when, id, (int)ok, v, kDefaults[id]);
    }
  }
  CHECK(!orla_get(o, ORLA_PARAM_COUNT, &untouched));
  CHECK(!orla_get(o, 0xFFFFFFFFu, &untouched));
  CHECK_EQ(untouched, 12345);
}

static void checkIdentityAndConfiguration(void) {
  static const struct { uint32_t rate, inputs, outputs; } kRefused[] = {
      {48000, 3, 2}, {48000, 6, 1}, {48000, 8, 2}, {48000, 0, 2}, {48000, 2, 0}, {44100, 1, 2},
  };
  IZelTechWrapper* a = createInstance();
  IZelTechWrapper* b = createInstance();
  size_t i;
  CHECK(a != NULL && b != NULL && a != b);
  if (a == NULL || b == NULL) return;

  CHECK(orla_technology_id(a) != NULL && memcmp(orla_technology_id(a), kIdentifier, 16) == 0);
  CHECK(orla_technology_id(a) == orla_technology_id(b));

  CHECK_EQ(orla_is_configured(a), 0);
  checkDefaults(a, "new object");
  CHECK(orla_configure(a, 48000, 6, 2, true));
  CHECK_EQ(orla_is_configured(a), 1);
  checkDefaults(a, "configured object");
  for (i = 0; i < sizeof kRefused / sizeof kRefused[0]; ++i) {
    CHECK(orla_configure(a, 48000, 2, 2, true));
    if (orla_configure(a, kRefused[i].rate, kRefused[i].inputs, kRefused[i].outputs, true) ||
        orla_is_configured(a) != 0) {
      ++failures;
      fprintf(stderr, "FAILED: %u in / %u out was not refused\n", kRefused[i].inputs, kRefused[i].outputs);
    }
  }
  CHECK(orla_configure(b, 44100, 4, 6, false));
  CHECK_EQ(orla_is_configured(b), 1);

  /* The two reserved slots change nothing. */
  orla_reserved1(a);
  orla_reserved2(a);
  CHECK_EQ(orla_is_configured(a), 0);
  CHECK_EQ(orla_is_configured(b), 1);
  checkDefaults(a, "after the reserved slots");

  /* A host's `delete p` goes through slot 0; the exported destroy gets the same result. */
  deleteObject(a);
  destroyInstance(b);
  destroyInstance(NULL);
}

static void checkParametersAndQueue(void) {
  static const uint8_t blob[4] = {1, 2, 3, 4};
  uintptr_t scratch = 0;
  IZelTechWrapper* o = createInstance();
  CHECK(o != NULL);
  if (o == NULL) return;

  /* Immediate mode: the blob operations refuse everything, an unknown id is refused. */
  CHECK(!orla_set_blob(o, 7, blob, 4));
  CHECK(!orla_set_blob(o, 0, NULL, 0));
  CHECK(!orla_get_blob(o, 0, 0, 0));
  CHECK(!orla_get_blob(o, 7, (uintptr_t)&scratch, 4));
  CHECK(!orla_set(o, 99, 1));
  CHECK(orla_set(o, 9, 45));
  CHECK_EQ(parameterOf(o, 9), 45);

  /* Deferred round trip: queued changes are invisible until applied, the latest per id wins. */
  orla_set_deferred(o, true);
  CHECK(orla_set(o, 10, 80));
  CHECK(orla_set(o, 13, 20));
  CHECK(orla_set(o, 10, 90));
  CHECK(orla_set(o, 99, 1));
  CHECK(orla_set_blob(o, 7, blob, 4));
  CHECK(orla_set_blob(o, 8, NULL, 0));
  CHECK_EQ(parameterOf(o, 10), 50);
  CHECK_EQ(parameterOf(o, 13), 60);
  orla_apply_deferred(o);
  CHECK_EQ(parameterOf(o, 10), 90);
  CHECK_EQ(parameterOf(o, 13), 20);
  CHECK_EQ(parameterOf(o, 7), 1);
  orla_apply_deferred(o);
  CHECK_EQ(parameterOf(o, 10), 90);

  /* Switching the mode discards what is queued. */
  CHECK(orla_set(o, 10, 10));
  orla_set_deferred(o, true);
  CHECK(orla_set(o, 13, 33));
  orla_set_deferred(o, false);
  orla_apply_deferred(o);
  CHECK_EQ(parameterOf(o, 10), 90);
  CHECK_EQ(parameterOf(o, 13), 20);
  CHECK(orla_set(o, 13, 70));
  CHECK_EQ(parameterOf(o, 13), 70);

  /* Destroyed with changes still queued: they are freed, never applied. */
  orla_set_deferred(o, true);
  CHECK(orla_set(o, 11, 5));
  CHECK(orla_set_blob(o, 3, blob, 4));
  destroyInstance(o);
}

/* ---- audio ------------------------------------------------------------------------------------------- */

static float inputBuffer[ORLA_HOST_FRAMES * ORLA_HOST_MAX_CHANNELS];
static float outputBuffer[ORLA_HOST_FRAMES * ORLA_HOST_MAX_CHANNELS];

static void runScenario(const OrlaHostScenario* s, float* out) {
  uint32_t done = 0, chunk = 0;
  IZelTechWrapper* o = createInstance();
  CHECK(o != NULL);
  if (o == NULL) return;
  orlaHostFillNoise(inputBuffer, ORLA_HOST_FRAMES, s->inputs, s->seed);
  CHECK(orla_configure(o, s->sampleRate, s->inputs, s->outputs, true));
  CHECK(orla_set(o, ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, s->allowSixChannels));
  CHECK(orla_set(o, ORLA_PARAM_OUTPUT_MODE, s->outputMode));
  while (done < ORLA_HOST_FRAMES) {
    uint32_t n = kOrlaHostChunks[chunk++ % (sizeof kOrlaHostChunks / sizeof kOrlaHostChunks[0])];
    if (n > ORLA_HOST_FRAMES - done) n = ORLA_HOST_FRAMES - done;
    if (!orla_process(o, inputBuffer + done * s->inputs, n, out + done * s->outputs)) {
      ++failures;
      fprintf(stderr, "FAILED %s: Process of %u frames at frame %u\n", s->name, n, done);
      break;
    }
    done += n;
  }
  deleteObject(o);
}

static float* readFloats(const char* path, size_t expected) {
  float* data = (float*)malloc(expected * sizeof(float) + 1);
  FILE* f = fopen(path, "rb");
  size_t got = 0;
  if (f != NULL) {
    got = fread(data, 1, expected * sizeof(float) + 1, f);
    fclose(f);
  }
  if (f == NULL || got != expected * sizeof(float)) {
    fprintf(stderr, "FAILED: reference %s holds %u bytes, expected %u\n", path, (unsigned)got,
            (unsigned)(expected * sizeof(float)));
    ++failures;
    free(data);
    return NULL;
  }
  return data;
}

static void compare(const OrlaHostScenario* s, const float* got, const float* want, size_t count) {
  size_t i, differing = 0;
  double largest = 0.0;
  for (i = 0; i < count; ++i) {
    uint32_t a, b;
    memcpy(&a, &got[i], 4);
    memcpy(&b, &want[i], 4);
    if (a != b) {
      double d = fabs((double)got[i] - (double)want[i]);
      ++differing;
      if (!(d <= largest)) largest = d; /* a NaN on one side counts as the largest */
    }
  }
  if (differing == 0) {
    printf("  %-34s bit-identical to the reference (%u samples)\n", s->name, (unsigned)count);
  } else {
    ++failures;
    printf("  %-34s %u of %u samples differ from the reference, largest difference %.9g\n", s->name,
           (unsigned)differing, (unsigned)count, largest);
  }
}

/* Runs every scenario; compares with the reference floats (the C++ host's) when referencePath is given, and
 * writes this host's floats to outputPath when that is given. */
static void checkAudio(const char* referencePath, const char* outputPath) {
  size_t total = 0, offset = 0;
  int k;
  float* all;
  float* reference = NULL;
  for (k = 0; k < ORLA_HOST_SCENARIO_COUNT; ++k) total += (size_t)ORLA_HOST_FRAMES * kOrlaHostScenarios[k].outputs;
  all = (float*)calloc(total, sizeof(float));
  if (referencePath != NULL) reference = readFloats(referencePath, total);
  for (k = 0; k < ORLA_HOST_SCENARIO_COUNT; ++k) {
    const OrlaHostScenario* s = &kOrlaHostScenarios[k];
    const size_t count = (size_t)ORLA_HOST_FRAMES * s->outputs;
    memset(outputBuffer, 0, sizeof outputBuffer);
    runScenario(s, outputBuffer);
    memcpy(all + offset, outputBuffer, count * sizeof(float));
    if (reference != NULL) compare(s, outputBuffer, reference + offset, count);
    offset += count;
  }
  if (referencePath == NULL) printf("  no reference given: audio not compared\n");
  if (outputPath != NULL) {
    FILE* f = fopen(outputPath, "wb");
    CHECK(f != NULL && fwrite(all, sizeof(float), total, f) == total);
    if (f != NULL) fclose(f);
  }
  free(reference);
  free(all);
}

/* Every check in turn; the exit status for main. */
static int runHostChecks(const char* referencePath, const char* outputPath) {
  printf("identity, configuration and destruction\n");
  checkIdentityAndConfiguration();
  printf("parameters and the deferred queue\n");
  checkParametersAndQueue();
  printf("audio\n");
  checkAudio(referencePath, outputPath);
  if (failures != 0) {
    printf("%d check(s) failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}

#endif /* ORLA_TESTS_C_HOST_CHECKS_H */
