#include "demo_signal.h"

namespace orla_cli {

DemoSource::DemoSource(uint32_t sampleRate) : signal_(sampleRate) {}

int64_t DemoSource::read(float* out, int64_t count) { return signal_.read(out, count); }

void DemoSource::rewind() { signal_.rewind(); }

}  // namespace orla_cli
