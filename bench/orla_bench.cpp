// Nanoseconds per frame through the public interface at 48 kHz: every input layout with every output
// mask, short against long Process calls, and the decay after a loud burst against steady noise (the
// cost of subnormal filter memories). And the time one Configure takes at a range of sample rates.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "orla/orla.h"

namespace {

struct Layout {
  int32_t inputMode;  // parameter 5
  uint32_t channels;
  const char* name;
};
const Layout kLayouts[] = {{0, 2, "stereo"}, {3, 4, "quad"}, {1, 6, "5.1"}, {2, 2, "stereo-network"}};

struct Mask {
  int32_t outputMode;  // parameter 6; -1 keeps the construction default 47
  int32_t mask;
};
const Mask kMasks[] = {{0, 3}, {1, 67}, {-1, 47}, {2, 63}};

struct Object {
  IZelTechWrapper* p;
  Object(const Layout& layout, const Mask& mask) : p(ZelCreateTechInstance()) {
    p->Configure(48000, layout.channels, 6, true);
    p->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1);
    p->SetParameter(ORLA_PARAM_INPUT_MODE, layout.inputMode);
    if (mask.outputMode >= 0) p->SetParameter(ORLA_PARAM_OUTPUT_MODE, mask.outputMode);
  }
  ~Object() { ZelDestroyTechInstance(p); }
};

std::vector<float> noise(size_t count, float amplitude, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(count);
  for (float& s : v) s = dist(gen);
  return v;
}

void setFrameCounters(benchmark::State& state, int64_t framesPerIteration) {
  const double frames = static_cast<double>(framesPerIteration) * static_cast<double>(state.iterations());
  // Seconds per frame, shown with an SI prefix (e.g. 50n = 50 ns per frame).
  state.counters["per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: layout index, mask index, frames per Process call.
void BM_Render(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  const Mask& mask = kMasks[state.range(1)];
  const uint32_t frames = static_cast<uint32_t>(state.range(2));
  Object object(layout, mask);
  const std::vector<float> in = noise(frames * layout.channels, 0.5f, 7);
  std::vector<float> out(frames * 6);
  for (auto _ : state) {
    object.p->Process(in.data(), frames, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(layout.name) + " -> mask " + std::to_string(mask.mask) +
                 (layout.inputMode == 0 && (mask.mask == 3 || mask.mask == 67) ? " (stereo path)" : ""));
  setFrameCounters(state, frames);
}

void matrix(benchmark::internal::Benchmark* b) {
  for (int l = 0; l < 4; ++l)
    for (int m = 0; m < 4; ++m) b->Args({l, m, 4096});
}
BENCHMARK(BM_Render)->Apply(matrix);

// Short against long calls, on the 5.1 network and on the stereo path.
BENCHMARK(BM_Render)->Args({2, 2, 64})->Args({2, 2, 4096})->Args({0, 0, 64})->Args({0, 0, 4096});

// One second of silence after a full-scale burst (timed: the silence only), against one second of steady
// noise. Arguments: layout index, mask index, 1 for the burst-then-silence case.
void BM_Decay(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  const Mask& mask = kMasks[state.range(1)];
  const bool silence = state.range(2) != 0;
  constexpr uint32_t kCall = 480;
  constexpr int kCalls = 100;  // one second at 48 kHz
  Object object(layout, mask);
  const std::vector<float> burst = noise(4800 * layout.channels, 1.0f, 8);
  const std::vector<float> steady = noise(kCall * layout.channels, 0.5f, 9);
  const std::vector<float> zeros(kCall * layout.channels, 0.0f);
  std::vector<float> out(4800 * 6);
  for (auto _ : state) {
    if (silence) {
      state.PauseTiming();
      object.p->Process(burst.data(), 4800, out.data());
      state.ResumeTiming();
    }
    const float* in = silence ? zeros.data() : steady.data();
    for (int c = 0; c < kCalls; ++c) object.p->Process(in, kCall, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(layout.name) + " -> mask " + std::to_string(mask.mask) +
                 (silence ? ", silence after a burst" : ", steady noise"));
  setFrameCounters(state, int64_t{kCall} * kCalls);
}
BENCHMARK(BM_Decay)->Args({2, 2, 1})->Args({2, 2, 0})->Args({0, 0, 1})->Args({0, 0, 0});

// One Configure of a 5.1 object at the rate given: the binding, and whatever the rate needs besides.
void BM_Configure(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  IZelTechWrapper* object = ZelCreateTechInstance();
  for (auto _ : state) {
    benchmark::DoNotOptimize(object->Configure(rate, 6, 2, true));
    benchmark::ClobberMemory();
  }
  ZelDestroyTechInstance(object);
  state.SetLabel(std::to_string(rate) + " Hz");
}
BENCHMARK(BM_Configure)
    ->Unit(benchmark::kMicrosecond)
    ->Arg(48000)
    ->Arg(8000)
    ->Arg(11025)
    ->Arg(16000)
    ->Arg(22050)
    ->Arg(24000)
    ->Arg(64000)
    ->Arg(88200)
    ->Arg(96000)
    ->Arg(176400)
    ->Arg(192000)
    ->Arg(384000)
    ->Arg(1000)
    ->Arg(1);

}  // namespace

BENCHMARK_MAIN();
