/* The host's floor for bench/compare.sh: the least a 5.1-to-stereo LV2 plugin can do, the same fold as
 * the ffmpeg pan filter of the comparison (L + 0.707 C + 0.707 Ls + 0.5 LFE, likewise right). Timing ffmpeg
 * with it shows what the host's LV2 path costs on its own. Not installed. */
#include <lv2/core/lv2.h>
#include <cstdint>
#include <cstdlib>

typedef struct {
  const float* in[6]; /* L R C LFE Ls Rs */
  float* out[2];
} Floor;

static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path,
                              const LV2_Feature* const* features) {
  (void)d; (void)rate; (void)path; (void)features;
  return calloc(1, sizeof(Floor));
}

static void connect_port(LV2_Handle h, uint32_t port, void* data) {
  Floor* f = (Floor*)h;
  if (port < 6) f->in[port] = (const float*)data;
  else if (port < 8) f->out[port - 6] = (float*)data;
}

static void run(LV2_Handle h, uint32_t n) {
  Floor* f = (Floor*)h;
  for (uint32_t i = 0; i < n; ++i) {
    const float shared = 0.707f * f->in[2][i] + 0.5f * f->in[3][i];
    const float l = f->in[0][i] + shared + 0.707f * f->in[4][i];
    const float r = f->in[1][i] + shared + 0.707f * f->in[5][i];
    f->out[0][i] = l;
    f->out[1][i] = r;
  }
}

static void cleanup(LV2_Handle h) { free(h); }

static const LV2_Descriptor descriptor = {"urn:orla:bench:floor", instantiate, connect_port, NULL, run, NULL,
                                          cleanup, NULL};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &descriptor : NULL; }
