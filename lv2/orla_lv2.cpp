// ORLA as LV2 plugins: each instance owns one technology object and feeds it the host's per-port buffers.
// Every plugin reports its latency (the library resamples below 25.6 kHz) on its last port, an output
// control written on every run.
//
// instantiate() creates and configures the object and takes every buffer run() will need; run() rounds and
// clamps the control ports whose value changed since the last run, hands the library the values that differ
// from what it holds, interleaves the inputs (folding 7.1 to 5.1), processes, runs the safety limiter when
// it is on and spreads the result over the output ports, in chunks no longer than the buffers, so any block
// length works. run() never allocates, logs or throws; the only lock it takes is the object's own.
//
// The library starts from its own defaults, which the port defaults show exactly. A control is handed to
// the library only once the host moves it away from its default, so a plugin whose ports all sit at their
// defaults renders bit for bit what a fresh library object renders. A gain moved back to a default that is
// no whole decibel (the input gain's -6.02 dB) takes the nearest whole decibel, the finest the library
// takes, until activate() starts again from a fresh object.
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/atom/atom.h>

#include <cmath>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "orla/channel_fold.h"
#include "orla/orla.h"
#include "orla/parameters.h"
#include "orla/safety_limiter.h"
#include "orla/sample_rates.h"
#include "plugin_table.h"

namespace orla_lv2 {
namespace {

constexpr uint32_t kMaxInputs = 8;
constexpr uint32_t kMaxOutputs = 6;
constexpr uint32_t kMaxControls = ORLA_PARAM_COUNT + 1;  // every parameter and the limit switch
// A port value this close to its default is the default: a host that stores the default in few digits
// (-6.0206 for -6.0205999) leaves the library at its own starting value.
constexpr double kDefaultMatch = 0.0005;
// Frames per chunk when the host states no block length; longer runs are chunked.
constexpr uint32_t kDefaultChunkFrames = 8192;
constexpr uint32_t kMinChunkFrames = 64;
constexpr uint32_t kMaxChunkFrames = 65536;

constexpr uint32_t kMaxPorts = kMaxInputs + kMaxOutputs + kMaxControls + 1;  // and the latency port
// What readControls() last read from a control port: the float's bits, or one of these.
constexpr uint64_t kUnconnected = uint64_t(1) << 32;
constexpr uint64_t kUnread = ~uint64_t(0);  // nothing yet, or the library object is fresh

struct Instance {
  const PluginInfo* info = nullptr;
  IZelTechWrapper* object = nullptr;
  uint32_t sampleRate = 0;
  uint32_t chunkFrames = 0;
  float* interleavedIn = nullptr;   // chunkFrames * inputs
  float* interleavedOut = nullptr;  // chunkFrames * outputs
  float* silence = nullptr;         // chunkFrames zeros: what an unconnected input carries
  float* discard = nullptr;         // chunkFrames: where an unconnected output goes
  uint32_t portCount = 0;
  void* ports[kMaxPorts] = {};           // the host's buffers in port order
  float latency = 0.0f;                  // frames, at the instance's rate
  double held[kMaxControls] = {};        // what the library holds per control, in the port's unit
  uint64_t lastRead[kMaxControls] = {};  // per control, what its port held when last read (portWord)
  bool moved = false;                    // a control was handed to the library since the object was fresh
  orla::SafetyLimiterCoefficients limiter{};
  orla::SafetyLimiterState limiterState{};
  bool limiting = false;
};

const float* audioIn(const Instance& self, uint32_t c) { return static_cast<const float*>(self.ports[c]); }
float* audioOut(const Instance& self, uint32_t c) {
  return static_cast<float*>(self.ports[self.info->inputs + c]);
}
const float* controlPort(const Instance& self, uint32_t c) {
  return static_cast<const float*>(self.ports[self.info->inputs + self.info->outputs + c]);
}

constexpr bool fitsTheInstance() {
  for (const PluginInfo& p : kPlugins)
    if (p.inputs > kMaxInputs || p.outputs > kMaxOutputs || p.controlCount > kMaxControls ||
        portCount(p) > kMaxPorts) {
      return false;
    }
  return true;
}
static_assert(fitsTheInstance(), "an instance has room for every port of every plugin");

// The value a control port stands for: its default when unconnected, NaN or within kDefaultMatch of the
// default; otherwise clamped to the declared range and rounded to the nearest integer.
double portValue(const ControlPort& port, const float* source) {
  if (source == nullptr) return port.defaultValue;
  const double v = *source;
  if (std::isnan(v) || std::fabs(v - port.defaultValue) <= kDefaultMatch) return port.defaultValue;
  return orla::nearestHostValue(v, port.minimum, port.maximum, 0);
}

void hand(IZelTechWrapper* object, const ControlPort& port, double value) {
  object->SetParameter(port.parameter, orla::nearestHostValue(value, port.minimum, port.maximum, 0));
}

void applyFixed(IZelTechWrapper* object, const PluginInfo& info) {
  for (uint32_t i = 0; i < info.fixedCount; ++i) object->SetParameter(info.fixed[i].parameter, info.fixed[i].value);
}

// A fresh object set up for the role: configured, the fixed parameters and the output set; every other
// control is at the library's own default, which is the port's.
bool setUpFresh(Instance& self, IZelTechWrapper* object) {
  const PluginInfo& info = *self.info;
  if (!object->Configure(self.sampleRate, info.libraryInputs, info.outputs, true)) return false;
  applyFixed(object, info);
  for (uint32_t c = 0; c < info.controlCount; ++c) {
    const ControlPort& port = info.controls[c];
    self.held[c] = port.defaultValue;
    self.lastRead[c] = kUnread;
    if (port.setAtStart) hand(object, port, port.defaultValue);
  }
  self.moved = false;
  return true;
}

// Filter memories back to rest; the object keeps its settings.
void reconfigure(Instance& self) {
  if (self.object->Configure(self.sampleRate, self.info->libraryInputs, self.info->outputs, true)) {
    applyFixed(self.object, *self.info);
  }
}

IZelTechWrapper* createObject() {
  try {
    return ZelCreateTechInstance();
  } catch (...) {
    return nullptr;
  }
}

// What a control port holds, as readControls() compares it with the last run's.
uint64_t portWord(const float* source) {
  if (source == nullptr) return kUnconnected;
  uint32_t bits;
  std::memcpy(&bits, source, sizeof bits);
  return bits;
}

// A port that holds what it held at the last read stands for the same value, which the library already
// holds (and the limit switch is already set by): only ports that changed are rounded and handed over.
void readControls(Instance& self) {
  for (uint32_t c = 0; c < self.info->controlCount; ++c) {
    const float* source = controlPort(self, c);
    const uint64_t word = portWord(source);
    if (word == self.lastRead[c]) continue;
    self.lastRead[c] = word;
    const ControlPort& port = self.info->controls[c];
    const double v = portValue(port, source);
    if (port.parameter == kNoParameter) {  // the limit switch
      const bool on = v >= 0.5;
      if (on && !self.limiting) orla::resetSafetyLimiter(self.limiterState);
      self.limiting = on;
    } else if (v != self.held[c]) {
      hand(self.object, port, v);
      self.held[c] = v;
      self.moved = true;
    }
  }
}

// The block length to prepare for: the host's maximum, else its nominal length, else the default.
uint32_t chunkFramesFrom(const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
  for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
    if (std::strcmp((*f)->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>((*f)->data);
    if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0) {
      options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
  }
  int64_t maximum = 0, nominal = 0;
  if (map != nullptr && options != nullptr) {
    const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID longType = map->map(map->handle, LV2_ATOM__Long);
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
      if (o->value == nullptr) continue;
      int64_t value = 0;
      if (o->type == intType && o->size >= sizeof(int32_t)) {
        value = *static_cast<const int32_t*>(o->value);
      } else if (o->type == longType && o->size >= sizeof(int64_t)) {
        value = *static_cast<const int64_t*>(o->value);
      } else {
        continue;
      }
      if (o->key == maxKey) maximum = value;
      if (o->key == nominalKey) nominal = value;
    }
  }
  int64_t frames = maximum > 0 ? maximum : (nominal > 0 ? nominal : kDefaultChunkFrames);
  if (frames < kMinChunkFrames) frames = kMinChunkFrames;
  if (frames > kMaxChunkFrames) frames = kMaxChunkFrames;
  return static_cast<uint32_t>(frames);
}

void release(Instance* self) {
  if (self == nullptr) return;
  if (self->object != nullptr) ZelDestroyTechInstance(self->object);
  delete[] self->interleavedIn;
  delete[] self->interleavedOut;
  delete[] self->silence;
  delete[] self->discard;
  delete self;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
  const PluginInfo* info = nullptr;
  for (uint32_t i = 0; i < kPluginCount; ++i) {
    if (std::strcmp(descriptor->URI, kPlugins[i].uri) == 0) info = &kPlugins[i];
  }
  if (info == nullptr || !(rate >= 1.0 && rate <= 4294967295.0)) return nullptr;

  Instance* self = new (std::nothrow) Instance;
  if (self == nullptr) return nullptr;
  self->info = info;
  self->sampleRate = static_cast<uint32_t>(std::lround(rate));
  self->chunkFrames = chunkFramesFrom(features);
  self->latency = static_cast<float>(orla::latencyFrames(self->sampleRate));
  self->interleavedIn = new (std::nothrow) float[size_t(self->chunkFrames) * info->inputs];
  self->interleavedOut = new (std::nothrow) float[size_t(self->chunkFrames) * info->outputs];
  self->silence = new (std::nothrow) float[self->chunkFrames]();
  self->discard = new (std::nothrow) float[self->chunkFrames];
  self->portCount = portCount(*info);
  self->object = createObject();
  if (self->interleavedIn == nullptr || self->interleavedOut == nullptr || self->silence == nullptr ||
      self->discard == nullptr || self->object == nullptr ||
      !orla::designSafetyLimiter(orla::SafetyLimiterSettings{}, double(self->sampleRate), self->limiter) ||
      !setUpFresh(*self, self->object)) {
    release(self);
    return nullptr;
  }
  return self;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  Instance& self = *static_cast<Instance*>(handle);
  if (port < self.portCount) self.ports[port] = data;
}

// Starts again from rest. Once a control has been handed to the library, a fresh object takes the old one's
// place, so every control at its default is the library's own value again; run() hands over the others.
// Should no fresh object be had, the old one starts from rest with its settings.
void activate(LV2_Handle handle) {
  Instance& self = *static_cast<Instance*>(handle);
  orla::resetSafetyLimiter(self.limiterState);
  if (self.moved) {
    IZelTechWrapper* fresh = createObject();
    if (fresh != nullptr && setUpFresh(self, fresh)) {
      ZelDestroyTechInstance(self.object);
      self.object = fresh;
      return;
    }
    if (fresh != nullptr) ZelDestroyTechInstance(fresh);
  }
  reconfigure(self);
}

// Planar channels to interleaved frames and back, with the channel count fixed where it is one the plugins
// use, so that the compiler vectorises the loops.
template <uint32_t N>
void interleave(const float* const* src, uint32_t n, float* __restrict dst) {
  const float* s[N];
  for (uint32_t c = 0; c < N; ++c) s[c] = src[c];
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t c = 0; c < N; ++c) dst[size_t(i) * N + c] = s[c][i];
  }
}

#if defined(__SSE2__)
// Six channels, which the compiler does not vectorise well: four frames at a time, the four front channels
// transposed in registers and the surround pair spliced in.
template <>
void interleave<6>(const float* const* src, uint32_t n, float* __restrict dst) {
  const float *s0 = src[0], *s1 = src[1], *s2 = src[2], *s3 = src[3], *s4 = src[4], *s5 = src[5];
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 a0 = _mm_loadu_ps(s0 + i), a1 = _mm_loadu_ps(s1 + i), a2 = _mm_loadu_ps(s2 + i);
    const __m128 a3 = _mm_loadu_ps(s3 + i), a4 = _mm_loadu_ps(s4 + i), a5 = _mm_loadu_ps(s5 + i);
    const __m128 t0 = _mm_unpacklo_ps(a0, a1), t1 = _mm_unpackhi_ps(a0, a1);  // 0 1 of frames i, i+1 / i+2, i+3
    const __m128 t2 = _mm_unpacklo_ps(a2, a3), t3 = _mm_unpackhi_ps(a2, a3);  // 2 3
    const __m128 u0 = _mm_unpacklo_ps(a4, a5), u1 = _mm_unpackhi_ps(a4, a5);  // 4 5
    float* d = dst + size_t(i) * 6;
    _mm_storeu_ps(d, _mm_movelh_ps(t0, t2));
    _mm_storeu_ps(d + 4, _mm_shuffle_ps(u0, t0, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(d + 8, _mm_shuffle_ps(t2, u0, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm_storeu_ps(d + 12, _mm_movelh_ps(t1, t3));
    _mm_storeu_ps(d + 16, _mm_shuffle_ps(u1, t1, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(d + 20, _mm_shuffle_ps(t3, u1, _MM_SHUFFLE(3, 2, 3, 2)));
  }
  for (; i < n; ++i) {
    float* d = dst + size_t(i) * 6;
    d[0] = s0[i], d[1] = s1[i], d[2] = s2[i], d[3] = s3[i], d[4] = s4[i], d[5] = s5[i];
  }
}
#endif

void interleave(uint32_t channels, const float* const* src, uint32_t n, float* __restrict dst) {
  switch (channels) {
    case 2: return interleave<2>(src, n, dst);
    case 6: return interleave<6>(src, n, dst);
    case 8: return interleave<8>(src, n, dst);
    default:
      for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t i = 0; i < n; ++i) dst[size_t(i) * channels + c] = src[c][i];
      }
  }
}

template <uint32_t N>
void deinterleave(const float* __restrict src, uint32_t n, float* const* dst) {
  float* d[N];
  for (uint32_t c = 0; c < N; ++c) d[c] = dst[c];
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t c = 0; c < N; ++c) d[c][i] = src[size_t(i) * N + c];
  }
}

#if defined(__SSE2__)
// Six channels back: four frames at a time, the four front channels transposed in registers, the surround
// pairs gathered apart.
template <>
void deinterleave<6>(const float* __restrict src, uint32_t n, float* const* dst) {
  float *d0 = dst[0], *d1 = dst[1], *d2 = dst[2], *d3 = dst[3], *d4 = dst[4], *d5 = dst[5];
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const float* s = src + size_t(i) * 6;
    const __m128 v0 = _mm_loadu_ps(s), v1 = _mm_loadu_ps(s + 4), v2 = _mm_loadu_ps(s + 8);
    const __m128 v3 = _mm_loadu_ps(s + 12), v4 = _mm_loadu_ps(s + 16), v5 = _mm_loadu_ps(s + 20);
    const __m128 f1 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 0, 3, 2));  // channels 0-3 of frame i+1
    const __m128 f3 = _mm_shuffle_ps(v4, v5, _MM_SHUFFLE(1, 0, 3, 2));  // of frame i+3
    const __m128 e01 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(3, 2, 1, 0));  // channels 4 5 of frames i, i+1
    const __m128 e23 = _mm_shuffle_ps(v4, v5, _MM_SHUFFLE(3, 2, 1, 0));  // of frames i+2, i+3
    const __m128 t0 = _mm_unpacklo_ps(v0, f1), t1 = _mm_unpackhi_ps(v0, f1);
    const __m128 t2 = _mm_unpacklo_ps(v3, f3), t3 = _mm_unpackhi_ps(v3, f3);
    _mm_storeu_ps(d0 + i, _mm_movelh_ps(t0, t2));
    _mm_storeu_ps(d1 + i, _mm_movehl_ps(t2, t0));
    _mm_storeu_ps(d2 + i, _mm_movelh_ps(t1, t3));
    _mm_storeu_ps(d3 + i, _mm_movehl_ps(t3, t1));
    _mm_storeu_ps(d4 + i, _mm_shuffle_ps(e01, e23, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(d5 + i, _mm_shuffle_ps(e01, e23, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; i < n; ++i) {
    const float* s = src + size_t(i) * 6;
    d0[i] = s[0], d1[i] = s[1], d2[i] = s[2], d3[i] = s[3], d4[i] = s[4], d5[i] = s[5];
  }
}
#endif

void deinterleave(uint32_t channels, const float* __restrict src, uint32_t n, float* const* dst) {
  switch (channels) {
    case 2: return deinterleave<2>(src, n, dst);
    case 6: return deinterleave<6>(src, n, dst);
    default:
      for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t i = 0; i < n; ++i) dst[c][i] = src[size_t(i) * channels + c];
      }
  }
}

void run(LV2_Handle handle, uint32_t frames) {
  Instance& self = *static_cast<Instance*>(handle);
  float* latencyPort = static_cast<float*>(self.ports[latencyPortIndex(*self.info)]);
  if (latencyPort != nullptr) *latencyPort = self.latency;
  readControls(self);
  const uint32_t in = self.info->inputs, out = self.info->outputs;
  const float* sources[kMaxInputs];
  float* targets[kMaxOutputs];
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t n = frames - done < self.chunkFrames ? frames - done : self.chunkFrames;
    // Every input of the chunk is read before any output is written, so ports may share memory.
    for (uint32_t ch = 0; ch < in; ++ch) {
      const float* port = audioIn(self, ch);
      sources[ch] = port != nullptr ? port + done : self.silence;
    }
    interleave(in, sources, n, self.interleavedIn);
    if (in == orla::kSevenOneChannels) {
      orla::foldSevenOneToFiveOne(self.interleavedIn, self.interleavedIn, n);  // PipeWire's order is WAV's
    }
    if (!self.object->Process(self.interleavedIn, n, self.interleavedOut)) {
      std::memset(self.interleavedOut, 0, sizeof(float) * size_t(n) * out);
    }
    if (self.limiting) orla::runSafetyLimiter(self.limiter, self.limiterState, self.interleavedOut, n, out);
    for (uint32_t ch = 0; ch < out; ++ch) {
      float* port = audioOut(self, ch);
      targets[ch] = port != nullptr ? port + done : self.discard;
    }
    deinterleave(out, self.interleavedOut, n, targets);
    done += n;
  }
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { release(static_cast<Instance*>(handle)); }

const void* extensionData(const char*) { return nullptr; }

#define ORLA_LV2_DESCRIPTOR(index) \
  {kPlugins[index].uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData}

const LV2_Descriptor kDescriptors[kPluginCount] = {ORLA_LV2_DESCRIPTOR(0), ORLA_LV2_DESCRIPTOR(1),
                                                   ORLA_LV2_DESCRIPTOR(2), ORLA_LV2_DESCRIPTOR(3)};
#undef ORLA_LV2_DESCRIPTOR

static_assert(kPluginCount == 4, "one descriptor per plugin");

}  // namespace
}  // namespace orla_lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < orla_lv2::kPluginCount ? &orla_lv2::kDescriptors[index] : nullptr;
}
