// libFuzzer target over the public interface: each input is a script of host calls on one object
// (Configure, SetParameter, GetParameter, the blob calls, deferred mode, Process with any length and
// content, in place or not), run under AddressSanitizer and UndefinedBehaviorSanitizer. A third of the
// configurations are at rates below 25.6 kHz, where the engine runs between resamplers.
//
// Besides the sanitizers' reports it stops on any non-finite output sample. The library reads host
// infinities and NaN as 0 and silences a block that overflows, so no input and no setting may ever let
// one through; that covers both a non-finite sample from finite input at sane settings and output that
// stays non-finite after a bad input has stopped.
//
//   orla_api_fuzzer CORPUS_DIR -max_total_time=60     fuzz, starting from the seeds in tests/fuzz/corpus
//   orla_api_fuzzer FILE...                           replay inputs (a crash file, a seed)
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orla/orla.h"

namespace {

// Frames per Process call at most (many calls stay short: most engine paths turn on block boundaries and
// on the calls between them); a call of 0 frames is valid too.
constexpr uint32_t kMaxFrames = 1100;
// Output channel counts the script configures at most (any count of 2 or more is accepted, and the
// buffers must hold them).
constexpr uint32_t kMaxOutputs = 10;

const uint32_t kRates[] = {0,     1,     3830,  8000,  11025, 12799, 16000, 22050, 25599,  25600,      32000,
                           38049, 38050, 44100, 46049, 46050, 48000, 57600, 88200, 96000, 192000, 4294967295u};
const int32_t kValues[] = {0,   1,    2,   3,    4,    7,   -1,    -6,   12,  20,         50,  100,
                           150, -100, 760, 766,  770, 771, -904, 1000, 204812, INT32_MAX, INT32_MIN, 133, 134};
const float kSpecials[] = {NAN, -NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 1e30f, -1e30f, 3e14f,
                           1e38f, 3e20f, FLT_MIN, 1e-40f, -0.0f, 1.0f, -1.0f};

enum class Content : uint8_t { kMusic, kSilence, kRaw, kMusicWithSpecials, kLoud };

struct Host {
  IZelTechWrapper* object = ZelCreateTechInstance();
  uint32_t inputs = 0;   // of the last accepted Configure; 0 while there is none
  uint32_t outputs = 0;
  uint64_t frame = 0;    // running time of the test signal
  std::vector<float> in, out;
  ~Host() { ZelDestroyTechInstance(object); }
};

[[noreturn]] void fail(const char* what, uint64_t index, float value) {
  std::fprintf(stderr, "orla_api_fuzzer: %s (output value %llu is %g)\n", what,
               static_cast<unsigned long long>(index), static_cast<double>(value));
  std::abort();
}

// Below this rate the library runs between resamplers, a path of its own: a third of the configurations
// land there.
constexpr uint32_t kLowestDirectRate = 25600;

uint32_t pickRate(FuzzedDataProvider& fdp) {
  switch (fdp.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return fdp.PickValueInArray(kRates);
    case 1: return fdp.ConsumeIntegralInRange<uint32_t>(1, kLowestDirectRate - 1);
    default: return fdp.ConsumeIntegral<uint32_t>();
  }
}

void configure(Host& h, FuzzedDataProvider& fdp) {
  const uint32_t rate = pickRate(fdp);
  uint32_t inputs = 0, outputs = 0;
  switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: inputs = 2; break;
    case 1: inputs = 4; break;
    case 2: inputs = 6; break;
    default: inputs = fdp.ConsumeIntegral<uint32_t>(); break;  // refused unless 2, 4 or 6
  }
  outputs = fdp.ConsumeIntegralInRange<uint32_t>(0, kMaxOutputs);
  const bool enableAll = fdp.ConsumeBool();
  const bool accepted = h.object->Configure(rate, inputs, outputs, enableAll);
  const bool valid = (inputs == 2 || inputs == 4 || inputs == 6) && outputs >= 2;
  if (accepted != valid) fail("Configure accepted a bad count or refused a good one", 0, 0.0f);
  h.inputs = accepted ? inputs : 0;
  h.outputs = accepted ? outputs : 0;
}

void process(Host& h, FuzzedDataProvider& fdp) {
  const uint32_t frames = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint32_t>(0, 40)
                                            : fdp.ConsumeIntegralInRange<uint32_t>(0, kMaxFrames);
  const auto content = static_cast<Content>(fdp.ConsumeIntegralInRange<uint8_t>(0, 4));
  const bool inPlace = fdp.ConsumeBool() && h.outputs != 0 && h.outputs <= h.inputs;
  // An unconfigured object reads and writes nothing; give it a frame layout all the same.
  const uint32_t inputs = h.inputs != 0 ? h.inputs : 2;
  const uint32_t outputs = h.outputs != 0 ? h.outputs : 2;
  const size_t values = static_cast<size_t>(frames) * inputs;

  h.in.resize(values);
  for (size_t i = 0; i < values; ++i) {
    const uint64_t t = h.frame + i / inputs;
    const uint32_t c = static_cast<uint32_t>(i % inputs);
    const float music = 0.5f * std::sin(0.01f * static_cast<float>((c + 1) * (t % 100000)));
    switch (content) {
      case Content::kMusic: h.in[i] = music; break;
      case Content::kSilence: h.in[i] = 0.0f; break;
      case Content::kLoud: h.in[i] = 8.0f * music; break;  // well above full scale, still sane
      case Content::kRaw: {
        uint32_t bits = fdp.ConsumeIntegral<uint32_t>();
        std::memcpy(&h.in[i], &bits, sizeof bits);
        break;
      }
      case Content::kMusicWithSpecials: h.in[i] = music; break;
    }
  }
  if (content == Content::kMusicWithSpecials && values != 0) {
    for (int k = fdp.ConsumeIntegralInRange<int>(1, 8); k > 0; --k)
      h.in[fdp.ConsumeIntegralInRange<size_t>(0, values - 1)] = fdp.PickValueInArray(kSpecials);
  }
  h.frame += frames;

  // The output buffer starts finite: an object that writes nothing leaves it so.
  const size_t outValues = static_cast<size_t>(frames) * outputs;
  float* outBuffer;
  if (inPlace) {
    outBuffer = h.in.data();
  } else {
    h.out.assign(outValues, 0.25f);
    outBuffer = h.out.data();
  }
  // Exactly sized heap buffers: a read or write past either end is a sanitizer report.
  std::vector<float> input(h.in.begin(), h.in.end());
  const float* inputBuffer = inPlace ? outBuffer : input.data();
  h.object->Process(inputBuffer, frames, outBuffer);
  for (size_t i = 0; i < outValues; ++i)
    if (!std::isfinite(outBuffer[i])) fail("non-finite output", i, outBuffer[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  Host h;
  int32_t value = 0;
  for (int step = 0; step < 64 && fdp.remaining_bytes() != 0; ++step) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: configure(h, fdp); break;
      case 1:
      case 2: {
        const uint32_t id = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint32_t>(0, ORLA_PARAM_COUNT + 1)
                                              : fdp.ConsumeIntegral<uint32_t>();
        const int32_t v = fdp.ConsumeBool() ? fdp.PickValueInArray(kValues) : fdp.ConsumeIntegral<int32_t>();
        h.object->SetParameter(id, v);
        break;
      }
      case 3: h.object->GetParameter(fdp.ConsumeIntegralInRange<uint32_t>(0, 30), &value); break;
      case 4: {
        const std::vector<uint8_t> blob = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 64));
        h.object->SetParameterBlob(fdp.ConsumeIntegral<uint32_t>(), blob.empty() ? nullptr : blob.data(),
                                   static_cast<uint32_t>(blob.size()));
        break;
      }
      case 5:
        h.object->GetParameterBlob(fdp.ConsumeIntegral<uintptr_t>(), fdp.ConsumeIntegral<uintptr_t>(),
                                   fdp.ConsumeIntegral<uintptr_t>());
        break;
      case 6: h.object->SetDeferredMode(fdp.ConsumeBool()); break;
      case 7: h.object->ApplyDeferred(); break;
      default: process(h, fdp); break;
    }
    if (h.object->IsConfigured() != (h.inputs != 0 ? 1 : 0)) fail("IsConfigured disagrees", 0, 0.0f);
  }
  return 0;
}
