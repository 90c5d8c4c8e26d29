// Creates, configures and destroys one object through the installed library and checks its identifier.
#include <orla/orla.h>

#include <cstdio>
#include <cstring>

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
  float audio[32 * 2] = {0.25f, -0.25f};
  if (!object->Process(audio, 32, audio)) {
    std::fprintf(stderr, "Process refused\n");
    ++failures;
  }
  ZelDestroyTechInstance(object);
  if (failures == 0) std::printf("orla host: ok\n");
  return failures == 0 ? 0 : 1;
}
