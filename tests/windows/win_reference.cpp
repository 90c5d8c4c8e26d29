// Native counterpart of the Windows host check: runs the shared audio scenarios through the shared library
// and its public header only, and writes every output sample as little-endian 32-bit floats. The Windows
// host compares its own output under Wine against this file.
//
//   orla_win_reference OUTPUT_FILE
#include <cstdio>
#include <cstring>
#include <vector>

#include "host_scenario.h"
#include "orla/orla.h"

namespace {

bool runScenario(const OrlaHostScenario& s, float* out) {
  std::vector<float> input(static_cast<size_t>(ORLA_HOST_FRAMES) * s.inputs);
  orlaHostFillNoise(input.data(), ORLA_HOST_FRAMES, s.inputs, s.seed);
  IZelTechWrapper* object = ZelCreateTechInstance();
  bool ok = object->Configure(s.sampleRate, s.inputs, s.outputs, true);
  ok = object->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, s.allowSixChannels) && ok;
  ok = object->SetParameter(ORLA_PARAM_OUTPUT_MODE, s.outputMode) && ok;
  if (!ok) std::fprintf(stderr, "%s: Configure or SetParameter refused\n", s.name);
  uint32_t done = 0;
  for (size_t chunk = 0; ok && done < ORLA_HOST_FRAMES; ++chunk) {
    uint32_t n = kOrlaHostChunks[chunk % (sizeof kOrlaHostChunks / sizeof kOrlaHostChunks[0])];
    if (n > ORLA_HOST_FRAMES - done) n = ORLA_HOST_FRAMES - done;
    if (!object->Process(input.data() + static_cast<size_t>(done) * s.inputs, n,
                         out + static_cast<size_t>(done) * s.outputs)) {
      std::fprintf(stderr, "%s: Process of %u frames at frame %u failed\n", s.name, n, done);
      ok = false;
    }
    done += n;
  }
  ZelDestroyTechInstance(object);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orla_win_reference OUTPUT_FILE\n");
    return 2;
  }
  std::vector<float> all;
  bool ok = true;
  for (const OrlaHostScenario& s : kOrlaHostScenarios) {
    std::vector<float> out(static_cast<size_t>(ORLA_HOST_FRAMES) * s.outputs, 0.0f);
    ok = runScenario(s, out.data()) && ok;
    all.insert(all.end(), out.begin(), out.end());
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(all.data(), sizeof(float), all.size(), f) != all.size()) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    ok = false;
  }
  if (f != nullptr) std::fclose(f);
  std::printf("wrote %zu samples to %s\n", all.size(), argv[1]);
  return ok ? 0 : 1;
}
