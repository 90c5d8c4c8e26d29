// Creates, configures and destroys one object through the installed library and checks its identifier;
// renders the same frames through the C++ interface and through the C view (c_header.c) and compares them.
#include <orla/orla.h>

#include <cstdio>
#include <cstring>

extern "C" int orlaRenderFromC(const float* input, uint32_t frames, float* output);

int main() {
  IZelTechWrapper* object = ZelCreateTechInstance();
  if (object == nullptr) {
    std::fprintf(stderr, "no object\n");
    return 1;
  }
  const unsigned char expected[16] = {0x79, 0x4D, 0x58, 0x33, 0xA6, 0xB7, 0x8F, 0x4A,
                                      0xA1, 0xC8, 0x06, 0x94, 0xD3, 0x7C, 0x12, 0xB4};
  int failures = 0;
  if (std::memcmp(object->GetTechnologyId(), expected, sizeof expected) != 0) {
    std::fprintf(stderr, "wrong technology identifier\n");
    ++failures;
  }
  if (!object->Configure(44100, 2, 2, true) || object->IsConfigured() != 1) {
    std::fprintf(stderr, "Configure(44100, 2, 2) refused\n");
    ++failures;
  }
  float input[64 * 2], audio[64 * 2], fromC[64 * 2];
  for (int i = 0; i < 64 * 2; ++i) input[i] = static_cast<float>((i * 37) % 23 - 11) / 16.0f;
  std::memcpy(audio, input, sizeof audio);
  if (!object->SetParameter(ORLA_PARAM_OUTPUT_MODE, 1) || !object->Process(audio, 64, audio)) {
    std::fprintf(stderr, "Process refused\n");
    ++failures;
  }
  ZelDestroyTechInstance(object);
  if (!orlaRenderFromC(input, 64, fromC)) {
    std::fprintf(stderr, "the C view refused a call\n");
    ++failures;
  } else if (std::memcmp(audio, fromC, sizeof audio) != 0) {
    std::fprintf(stderr, "the C view rendered differently from the C++ interface\n");
    ++failures;
  }
  if (failures == 0) std::printf("orla host: ok\n");
  return failures == 0 ? 0 : 1;
}
