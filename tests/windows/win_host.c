/* A Windows host of DLL_ORLA_i386.dll that behaves as one built with Microsoft's compiler: it loads the
 * module at run time, resolves both entry points by ordinal and calls the object only through raw slot
 * indices of its virtual table, with thiscall function pointers, one-byte truth values and a 32-bit
 * IsConfigured. It then runs the shared audio scenarios and compares them with the native build's output.
 *
 *   win_host.exe [--dll PATH] [--reference FILE] [--output FILE]
 *
 * Exit status 0 when every check passed. */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <math.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_scenario.h"
#include "orla/orla.h" /* the C view of the header: parameter ids only; the calls below are raw */

/* ---- the interface as raw slots ------------------------------------------------------------------- */

typedef void* (__cdecl* CreateFn)(void);
typedef void(__cdecl* DestroyFn)(void* object);

typedef void* (__thiscall* DeletingDestructorFn)(void* self, unsigned int flags);        /* slot 0 */
typedef int32_t(__thiscall* IsConfiguredFn)(void* self);                                  /* slot 1 */
typedef void(__thiscall* SetDeferredModeFn)(void* self, bool deferred);                   /* slot 2 */
typedef void(__thiscall* ApplyDeferredFn)(void* self);                                    /* slot 3 */
typedef uint8_t(__thiscall* ConfigureFn)(void* self, uint32_t rate, uint32_t inputs, uint32_t outputs,
                                         bool enableAllBlocks);                           /* slot 4 */
typedef uint8_t(__thiscall* SetParameterBlobFn)(void* self, uint32_t id, const void* data,
                                                uint32_t count);                          /* slot 5 */
typedef uint8_t(__thiscall* SetParameterFn)(void* self, uint32_t id, int32_t value);      /* slot 6 */
typedef uint8_t(__thiscall* GetParameterBlobFn)(void* self, uintptr_t a, uintptr_t b,
                                                uintptr_t c);                             /* slot 7 */
typedef uint8_t(__thiscall* GetParameterFn)(void* self, uint32_t id, int32_t* value);     /* slot 8 */
typedef uint8_t(__thiscall* ProcessFn)(void* self, const float* input, uint32_t frames,
                                       float* output);                                    /* slot 9 */
typedef const uint8_t* (__thiscall* GetTechnologyIdFn)(void* self);                       /* slot 10 */
typedef void(__thiscall* ReservedFn)(void* self);                                         /* slots 11, 12 */

typedef void (*AnySlot)(void);

static AnySlot slotOf(void* object, int index) { return (*(AnySlot**)object)[index]; }

static void* deletingDestructor(void* o, unsigned int flags) {
  return ((DeletingDestructorFn)slotOf(o, 0))(o, flags);
}
static int32_t isConfigured(void* o) { return ((IsConfiguredFn)slotOf(o, 1))(o); }
static void setDeferredMode(void* o, bool d) { ((SetDeferredModeFn)slotOf(o, 2))(o, d); }
static void applyDeferred(void* o) { ((ApplyDeferredFn)slotOf(o, 3))(o); }
static uint8_t configure(void* o, uint32_t rate, uint32_t in, uint32_t out, bool all) {
  return ((ConfigureFn)slotOf(o, 4))(o, rate, in, out, all);
}
static uint8_t setParameterBlob(void* o, uint32_t id, const void* data, uint32_t count) {
  return ((SetParameterBlobFn)slotOf(o, 5))(o, id, data, count);
}
static uint8_t setParameter(void* o, uint32_t id, int32_t v) { return ((SetParameterFn)slotOf(o, 6))(o, id, v); }
static uint8_t getParameterBlob(void* o, uintptr_t a, uintptr_t b, uintptr_t c) {
  return ((GetParameterBlobFn)slotOf(o, 7))(o, a, b, c);
}
static uint8_t getParameter(void* o, uint32_t id, int32_t* v) { return ((GetParameterFn)slotOf(o, 8))(o, id, v); }
static uint8_t process(void* o, const float* in, uint32_t frames, float* out) {
  return ((ProcessFn)slotOf(o, 9))(o, in, frames, out);
}
static const uint8_t* getTechnologyId(void* o) { return ((GetTechnologyIdFn)slotOf(o, 10))(o); }
static void reserved1(void* o) { ((ReservedFn)slotOf(o, 11))(o); }
static void reserved2(void* o) { ((ReservedFn)slotOf(o, 12))(o); }

/* ---- checks ----------------------------------------------------------------------------------------- */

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

static CreateFn createInstance;
static DestroyFn destroyInstance;

static const int32_t kDefaults[ORLA_PARAM_COUNT] = {1, 0, -6, 0, -2, 1, 0, 1, 3, 30, 50, 30,
                                      30, 60, 1, 0, 80, 50, 75, 40, 0, 1, 0, 30};

static const uint8_t kIdentifier[16] = {0x79, 0x4D, 0x58, 0x33, 0xA6, 0xB7, 0x8F, 0x4A,
                                        0xA1, 0xC8, 0x06, 0x94, 0xD3, 0x7C, 0x12, 0xB4};

static int32_t parameterOf(void* o, uint32_t id) {
  int32_t v = INT32_MIN;
  CHECK_EQ(getParameter(o, id, &v), 1);
  return v;
}

static void checkDefaults(void* o, const char* when) {
  uint32_t id;
  int32_t untouched = 12345;
  for (id = 0; id < ORLA_PARAM_COUNT; ++id) {
    int32_t v = INT32_MIN;
    const uint8_t ok = getParameter(o, id, &v);
    if (ok != 1 || v != kDefaults[id]) {
      ++failures;
      fprintf(stderr, "FAILED %s: parameter %u read %u/%d, expected 1/%d\n", when, id, ok, v, kDefaults[id]);
    }
  }
  CHECK_EQ(getParameter(o, ORLA_PARAM_COUNT, &untouched), 0);
  CHECK_EQ(getParameter(o, 0xFFFFFFFFu, &untouched), 0);
  CHECK_EQ(untouched, 12345);
}

static void checkIdentityAndConfiguration(void) {
  static const struct { uint32_t rate, inputs, outputs; } kRefused[] = {
      {48000, 3, 2}, {48000, 6, 1}, {48000, 8, 2}, {48000, 0, 2}, {48000, 2, 0}, {44100, 1, 2},
  };
  void* a = createInstance();
  void* b = createInstance();
  size_t i;
  CHECK(a != NULL && b != NULL && a != b);
  if (a == NULL || b == NULL) return;

  CHECK(getTechnologyId(a) != NULL && memcmp(getTechnologyId(a), kIdentifier, 16) == 0);
  CHECK(getTechnologyId(a) == getTechnologyId(b));

  CHECK_EQ(isConfigured(a), 0);
  checkDefaults(a, "new object");
  CHECK_EQ(configure(a, 48000, 6, 2, true), 1);
  CHECK_EQ(isConfigured(a), 1);
  checkDefaults(a, "configured object");
  for (i = 0; i < sizeof kRefused / sizeof kRefused[0]; ++i) {
    CHECK_EQ(configure(a, 48000, 2, 2, true), 1);
    if (configure(a, kRefused[i].rate, kRefused[i].inputs, kRefused[i].outputs, true) != 0 || isConfigured(a) != 0) {
      ++failures;
      fprintf(stderr, "FAILED: %u in / %u out was not refused\n", kRefused[i].inputs, kRefused[i].outputs);
    }
  }
  CHECK_EQ(configure(b, 44100, 4, 6, false), 1);
  CHECK_EQ(isConfigured(b), 1);

  /* The two reserved slots change nothing. */
  reserved1(a);
  reserved2(a);
  CHECK_EQ(isConfigured(a), 0);
  CHECK_EQ(isConfigured(b), 1);
  checkDefaults(a, "after the reserved slots");

  /* An MSVC host's `delete p` is slot 0 with flags 1; the exported destroy goes the same way. */
  deletingDestructor(a, 1);
  destroyInstance(b);
  destroyInstance(NULL);
}

static void checkParametersAndQueue(void) {
  static const uint8_t blob[4] = {1, 2, 3, 4};
  uintptr_t scratch = 0;
  void* o = createInstance();
  CHECK(o != NULL);
  if (o == NULL) return;

  /* Immediate mode: the blob operations refuse everything, an unknown id is refused. */
  CHECK_EQ(setParameterBlob(o, 7, blob, 4), 0);
  CHECK_EQ(setParameterBlob(o, 0, NULL, 0), 0);
  CHECK_EQ(getParameterBlob(o, 0, 0, 0), 0);
  CHECK_EQ(getParameterBlob(o, 7, (uintptr_t)&scratch, 4), 0);
  CHECK_EQ(setParameter(o, 99, 1), 0);
  CHECK_EQ(setParameter(o, 9, 45), 1);
  CHECK_EQ(parameterOf(o, 9), 45);

  /* Deferred round trip: queued changes are invisible until applied, the latest per id wins. */
  setDeferredMode(o, true);
  CHECK_EQ(setParameter(o, 10, 80), 1);
  CHECK_EQ(setParameter(o, 13, 20), 1);
  CHECK_EQ(setParameter(o, 10, 90), 1);
  CHECK_EQ(setParameter(o, 99, 1), 1);
  CHECK_EQ(setParameterBlob(o, 7, blob, 4), 1);
  CHECK_EQ(setParameterBlob(o, 8, NULL, 0), 1);
  CHECK_EQ(parameterOf(o, 10), 50);
  CHECK_EQ(parameterOf(o, 13), 60);
  applyDeferred(o);
  CHECK_EQ(parameterOf(o, 10), 90);
  CHECK_EQ(parameterOf(o, 13), 20);
  CHECK_EQ(parameterOf(o, 7), 1);
  applyDeferred(o);
  CHECK_EQ(parameterOf(o, 10), 90);

  /* Switching the mode discards what is queued. */
  CHECK_EQ(setParameter(o, 10, 10), 1);
  setDeferredMode(o, true);
  CHECK_EQ(setParameter(o, 13, 33), 1);
  setDeferredMode(o, false);
  applyDeferred(o);
  CHECK_EQ(parameterOf(o, 10), 90);
  CHECK_EQ(parameterOf(o, 13), 20);
  CHECK_EQ(setParameter(o, 13, 70), 1);
  CHECK_EQ(parameterOf(o, 13), 70);

  /* Destroyed with changes still queued: they are freed, never applied. */
  setDeferredMode(o, true);
  CHECK_EQ(setParameter(o, 11, 5), 1);
  CHECK_EQ(setParameterBlob(o, 3, blob, 4), 1);
  destroyInstance(o);
}

/* ---- audio ------------------------------------------------------------------------------------------- */

static float inputBuffer[ORLA_HOST_FRAMES * ORLA_HOST_MAX_CHANNELS];
static float outputBuffer[ORLA_HOST_FRAMES * ORLA_HOST_MAX_CHANNELS];

static void runScenario(const OrlaHostScenario* s, float* out) {
  uint32_t done = 0, chunk = 0;
  void* o = createInstance();
  CHECK(o != NULL);
  if (o == NULL) return;
  orlaHostFillNoise(inputBuffer, ORLA_HOST_FRAMES, s->inputs, s->seed);
  CHECK_EQ(configure(o, s->sampleRate, s->inputs, s->outputs, true), 1);
  CHECK_EQ(setParameter(o, ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, s->allowSixChannels), 1);
  CHECK_EQ(setParameter(o, ORLA_PARAM_OUTPUT_MODE, s->outputMode), 1);
  while (done < ORLA_HOST_FRAMES) {
    uint32_t n = kOrlaHostChunks[chunk++ % (sizeof kOrlaHostChunks / sizeof kOrlaHostChunks[0])];
    if (n > ORLA_HOST_FRAMES - done) n = ORLA_HOST_FRAMES - done;
    if (process(o, inputBuffer + done * s->inputs, n, out + done * s->outputs) != 1) {
      ++failures;
      fprintf(stderr, "FAILED %s: Process of %u frames at frame %u\n", s->name, n, done);
      break;
    }
    done += n;
  }
  deletingDestructor(o, 1);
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
    printf("  %-34s bit-identical to the native build (%u samples)\n", s->name, (unsigned)count);
  } else {
    ++failures;
    printf("  %-34s %u of %u samples differ from the native build, largest difference %.9g\n", s->name,
           (unsigned)differing, (unsigned)count, largest);
  }
}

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
  if (referencePath == NULL) printf("  no native reference given: audio not compared\n");
  if (outputPath != NULL) {
    FILE* f = fopen(outputPath, "wb");
    CHECK(f != NULL && fwrite(all, sizeof(float), total, f) == total);
    if (f != NULL) fclose(f);
  }
  free(reference);
  free(all);
}

int main(int argc, char** argv) {
  const char* dllPath = "DLL_ORLA_i386.dll";
  const char* referencePath = NULL;
  const char* outputPath = NULL;
  HMODULE module;
  int i;
  for (i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--dll") == 0) dllPath = argv[i + 1];
    else if (strcmp(argv[i], "--reference") == 0) referencePath = argv[i + 1];
    else if (strcmp(argv[i], "--output") == 0) outputPath = argv[i + 1];
    else {
      fprintf(stderr, "usage: win_host [--dll PATH] [--reference FILE] [--output FILE]\n");
      return 2;
    }
  }

  module = LoadLibraryA(dllPath);
  if (module == NULL) {
    fprintf(stderr, "FAILED: LoadLibrary(%s), error %lu\n", dllPath, (unsigned long)GetLastError());
    return 1;
  }
  createInstance = (CreateFn)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(1));
  destroyInstance = (DestroyFn)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(2));
  if (createInstance == NULL || destroyInstance == NULL) {
    fprintf(stderr, "FAILED: ordinals 1 and 2 are not both exported\n");
    return 1;
  }
  /* The names lead to the same two functions; nothing else is reachable by ordinal. */
  CHECK((void (*)(void))GetProcAddress(module, "ZelCreateTechInstance") == (void (*)(void))createInstance);
  CHECK((void (*)(void))GetProcAddress(module, "ZelDestroyTechInstance") == (void (*)(void))destroyInstance);
  CHECK(GetProcAddress(module, MAKEINTRESOURCEA(3)) == NULL);

  printf("identity, configuration and destruction\n");
  checkIdentityAndConfiguration();
  printf("parameters and the deferred queue\n");
  checkParametersAndQueue();
  printf("audio\n");
  checkAudio(referencePath, outputPath);

  CHECK(FreeLibrary(module));
  if (failures != 0) {
    printf("%d check(s) failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
