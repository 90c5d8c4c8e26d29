// ORLA as LV2 plugins: each instance owns one technology object and feeds it the host's per-port buffers.
//
// instantiate() creates and configures the object and takes every buffer run() will need; run() rounds and
// clamps the control ports, pushes the values that changed, interleaves the inputs, processes and spreads the
// result over the output ports, in chunks no longer than the buffers, so any block length works. run() never
// allocates, logs or throws; the only lock it takes is the object's own.
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/atom/atom.h>

#include <cmath>
#include <cstring>
#include <new>

#include "orla/orla.h"
#include "orla/parameters.h"
#include "plugin_table.h"

namespace orla_lv2 {
namespace {

constexpr uint32_t kMaxChannels = 6;
constexpr uint32_t kMaxControls = 24;
// Frames per chunk when the host states no block length; longer runs are chunked.
constexpr uint32_t kDefaultChunkFrames = 8192;
constexpr uint32_t kMinChunkFrames = 64;
constexpr uint32_t kMaxChunkFrames = 65536;

struct Instance {
  const PluginInfo* info = nullptr;
  IZelTechWrapper* object = nullptr;
  uint32_t sampleRate = 0;
  uint32_t chunkFrames = 0;
  float* interleavedIn = nullptr;   // chunkFrames * inputs
  float* interleavedOut = nullptr;  // chunkFrames * outputs
  const float* audioIn[kMaxChannels] = {};
  float* audioOut[kMaxChannels] = {};
  const float* controls[kMaxControls] = {};
  int32_t pushed[kMaxControls] = {};  // last value handed to SetParameter per control
  bool pushAll = true;                // after (re)configuration every control goes out again
};

// The value a control port carries, as the integer its parameter takes: NaN gives the default, everything
// else is clamped to the declared range and rounded to the nearest integer.
int32_t controlValue(const ControlPort& port, const float* source) {
  if (source == nullptr) return port.defaultValue;
  return orla::nearestHostValue(*source, port.minimum, port.maximum, port.defaultValue);
}

void applyFixed(Instance& self) {
  for (uint32_t i = 0; i < self.info->fixedCount; ++i) {
    self.object->SetParameter(self.info->fixed[i].parameter, self.info->fixed[i].value);
  }
}

bool configure(Instance& self) {
  if (!self.object->Configure(self.sampleRate, self.info->inputs, self.info->outputs, true)) return false;
  applyFixed(self);
  self.pushAll = true;
  return true;
}

void pushControls(Instance& self) {
  const bool all = self.pushAll;
  for (uint32_t c = 0; c < self.info->controlCount; ++c) {
    const ControlPort& port = self.info->controls[c];
    const int32_t v = controlValue(port, self.controls[c]);
    if (all || v != self.pushed[c]) {
      self.object->SetParameter(port.parameter, v);
      self.pushed[c] = v;
    }
  }
  self.pushAll = false;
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
  self->interleavedIn = new (std::nothrow) float[size_t(self->chunkFrames) * info->inputs];
  self->interleavedOut = new (std::nothrow) float[size_t(self->chunkFrames) * info->outputs];
  try {
    self->object = ZelCreateTechInstance();
  } catch (...) {
    self->object = nullptr;
  }
  if (self->interleavedIn == nullptr || self->interleavedOut == nullptr || self->object == nullptr ||
      !configure(*self)) {
    release(self);
    return nullptr;
  }
  for (uint32_t c = 0; c < info->controlCount; ++c) self->pushed[c] = info->controls[c].defaultValue;
  return self;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  Instance& self = *static_cast<Instance*>(handle);
  const uint32_t in = self.info->inputs, out = self.info->outputs;
  if (port < in) {
    self.audioIn[port] = static_cast<const float*>(data);
  } else if (port < in + out) {
    self.audioOut[port - in] = static_cast<float*>(data);
  } else if (port - in - out < self.info->controlCount) {
    self.controls[port - in - out] = static_cast<const float*>(data);
  }
}

void activate(LV2_Handle handle) {
  // State starts from rest; the controls are pushed again by the next run().
  configure(*static_cast<Instance*>(handle));
}

void run(LV2_Handle handle, uint32_t frames) {
  Instance& self = *static_cast<Instance*>(handle);
  pushControls(self);
  const uint32_t in = self.info->inputs, out = self.info->outputs;
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t n = frames - done < self.chunkFrames ? frames - done : self.chunkFrames;
    // Every input of the chunk is read before any output is written, so ports may share memory.
    for (uint32_t ch = 0; ch < in; ++ch) {
      const float* src = self.audioIn[ch];
      float* dst = self.interleavedIn + ch;
      if (src == nullptr) {
        for (uint32_t i = 0; i < n; ++i) dst[size_t(i) * in] = 0.0f;
      } else {
        src += done;
        for (uint32_t i = 0; i < n; ++i) dst[size_t(i) * in] = src[i];
      }
    }
    if (!self.object->Process(self.interleavedIn, n, self.interleavedOut)) {
      std::memset(self.interleavedOut, 0, sizeof(float) * size_t(n) * out);
    }
    for (uint32_t ch = 0; ch < out; ++ch) {
      float* dst = self.audioOut[ch];
      if (dst == nullptr) continue;
      dst += done;
      const float* src = self.interleavedOut + ch;
      for (uint32_t i = 0; i < n; ++i) dst[i] = src[size_t(i) * out];
    }
    done += n;
  }
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { release(static_cast<Instance*>(handle)); }

const void* extensionData(const char*) { return nullptr; }

#define ORLA_LV2_DESCRIPTOR(index) \
  {kPlugins[index].uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData}

const LV2_Descriptor kDescriptors[kPluginCount] = {ORLA_LV2_DESCRIPTOR(0), ORLA_LV2_DESCRIPTOR(1),
                                                   ORLA_LV2_DESCRIPTOR(2)};
#undef ORLA_LV2_DESCRIPTOR

static_assert(kPluginCount == 3, "one descriptor per plugin");

}  // namespace
}  // namespace orla_lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < orla_lv2::kPluginCount ? &orla_lv2::kDescriptors[index] : nullptr;
}
