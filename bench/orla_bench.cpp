// Nanoseconds per frame through the public interface at 48 kHz, in the cases a user meets: every input
// layout with every output mode (every block on), calls of 16 to 4096 frames, 20 s of silence after a loud
// burst against steady noise (the cost of decayed filter memories), and the 5.1 LV2 plugin's run() as a
// host calls it. And the time one Configure takes at a range of sample rates.
//
// Every case reports its minimum over repetitions beside the mean and median:
//   orla_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// Beside seconds per frame each case reports cycles per frame, which compare across machines of different
// clocks: before the cases run, a chain of dependent integer additions (one cycle each on every core this
// runs on) is timed, and its additions per second are the core's clock as the cases see it, turbo and
// all. The calibrated clock is printed in the context lines at the top.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "orla/orla.h"

#ifdef ORLA_BENCH_LV2_BINARY
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cstring>
#endif

namespace {

struct Layout {
  int32_t inputMode;  // parameter 5
  uint32_t channels;
  const char* name;
};
const Layout kLayouts[] = {{0, 2, "stereo"}, {3, 4, "quad"}, {1, 6, "5.1"}, {2, 2, "stereo-network"}};
enum { kStereo, kQuad, kFiveOne, kStereoNetwork };

struct Mask {
  int32_t outputMode;  // parameter 6; -1 keeps the construction default 47
  int32_t mask;
  const char* name;
};
const Mask kMasks[] = {{0, 3, "speakers"}, {1, 67, "headphones"}, {-1, 47, "default"}, {2, 63, "6ch"}};
enum { kSpeakers, kHeadphones, kDefaultMask, kSixChannel };

struct Object {
  IZelTechWrapper* p;
  uint32_t outputs;
  Object(const Layout& layout, const Mask& mask) : p(ZelCreateTechInstance()), outputs(mask.mask == 63 ? 6 : 2) {
    p->Configure(48000, layout.channels, outputs, true);  // every block on
    p->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1);
    p->SetParameter(ORLA_PARAM_INPUT_MODE, layout.inputMode);
    if (mask.outputMode >= 0) p->SetParameter(ORLA_PARAM_OUTPUT_MODE, mask.outputMode);
  }
  ~Object() { ZelDestroyTechInstance(p); }
};

std::string label(const Layout& layout, const Mask& mask) {
  const bool stereoPath = layout.inputMode == 0 && (mask.mask == 3 || mask.mask == 67);
  return std::string(layout.name) + " -> " + mask.name + (stereoPath ? " (stereo path)" : "");
}

std::vector<float> noise(size_t count, float amplitude, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(count);
  for (float& s : v) s = dist(gen);
  return v;
}

// Cycles per second of the core, from a timed chain of dependent additions: eight to a loop turn, so the
// loop's own counter and branch run beside the chain and each turn costs eight cycles. The fastest of a
// few tries of about 50 ms is kept. 0 where the chain cannot be written (no x86-64 or AArch64).
double calibrateClock() {
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr uint64_t kTurns = 20'000'000;
  double best = 0.0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint64_t x = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < kTurns; ++i) {
#if defined(__x86_64__)
      asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                   "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                   : "+r"(x));
#else
      asm volatile("add %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1\n\t"
                   "add %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1"
                   : "+r"(x));
#endif
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(x);
    best = std::max(best, 8.0 * static_cast<double>(kTurns) / seconds);
  }
  return best;
#else
  return 0.0;
#endif
}

double coreClock() {
  static const double hz = calibrateClock();
  return hz;
}

// The timed loop's own wall clock, less what the case leaves out of the timing (PauseTiming).
class LoopClock {
 public:
  LoopClock() : start_(std::chrono::steady_clock::now()) {}
  void pause() { pausedAt_ = std::chrono::steady_clock::now(); }
  void resume() { paused_ += std::chrono::steady_clock::now() - pausedAt_; }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_ - paused_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_, pausedAt_;
  std::chrono::steady_clock::duration paused_{};
};

void setFrameCounters(benchmark::State& state, int64_t framesPerIteration, const LoopClock& clock) {
  const double frames = static_cast<double>(framesPerIteration) * static_cast<double>(state.iterations());
  // Seconds per frame, shown with an SI prefix (e.g. 50n = 50 ns per frame).
  state.counters["per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The same in the calibrated core's cycles, a plain number.
  if (coreClock() > 0.0) state.counters["cycles_per_frame"] = clock.seconds() * coreClock() / frames;
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Steady noise over 4096 frames, handed to Process in calls of the given length.
constexpr uint32_t kSpan = 4096;

// Arguments: layout index, mask index, frames per Process call.
void BM_Render(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  const Mask& mask = kMasks[state.range(1)];
  const uint32_t call = static_cast<uint32_t>(state.range(2));
  Object object(layout, mask);
  const std::vector<float> in = noise(size_t{kSpan} * layout.channels, 0.5f, 7);
  std::vector<float> out(size_t{kSpan} * object.outputs);
  LoopClock clock;
  for (auto _ : state) {
    for (uint32_t f = 0; f < kSpan; f += call) {
      object.p->Process(in.data() + size_t{f} * layout.channels, call,
                        out.data() + size_t{f} * object.outputs);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(label(layout, mask) + ", calls of " + std::to_string(call));
  setFrameCounters(state, kSpan, clock);
}

// Every layout to every output mode in calls of 4096 frames.
void matrix(benchmark::internal::Benchmark* b) {
  for (int l = 0; l < 4; ++l)
    for (int m = 0; m < 4; ++m) b->Args({l, m, 4096});
}
BENCHMARK(BM_Render)->Apply(matrix)->ComputeStatistics("min", minimum);

// Call lengths from one engine block to a long host buffer, on the stereo path and the 5.1 network.
void callLengths(benchmark::internal::Benchmark* b) {
  const int cases[][2] = {{kStereo, kSpeakers}, {kFiveOne, kHeadphones}, {kFiveOne, kSixChannel}};
  for (const auto& c : cases)
    for (int call : {16, 64, 256}) b->Args({c[0], c[1], call});
}
BENCHMARK(BM_Render)->Apply(callLengths)->ComputeStatistics("min", minimum);

// 20 s of silence after a full-scale burst (timed: the silence only), against 20 s of steady noise.
// Arguments: layout index, mask index, 1 for the burst-then-silence case.
void BM_Decay(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  const Mask& mask = kMasks[state.range(1)];
  const bool silence = state.range(2) != 0;
  constexpr uint32_t kCall = 480;
  constexpr int kCalls = 2000;  // 20 s at 48 kHz
  Object object(layout, mask);
  const std::vector<float> burst = noise(4800 * layout.channels, 1.0f, 8);
  const std::vector<float> steady = noise(kCall * layout.channels, 0.5f, 9);
  const std::vector<float> zeros(kCall * layout.channels, 0.0f);
  std::vector<float> out(4800 * 6);
  LoopClock clock;
  for (auto _ : state) {
    if (silence) {
      state.PauseTiming();
      clock.pause();
      object.p->Process(burst.data(), 4800, out.data());
      clock.resume();
      state.ResumeTiming();
    }
    const float* in = silence ? zeros.data() : steady.data();
    for (int c = 0; c < kCalls; ++c) object.p->Process(in, kCall, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(label(layout, mask) + (silence ? ", 20 s of silence after a burst" : ", 20 s of steady noise"));
  setFrameCounters(state, int64_t{kCall} * kCalls, clock);
}
BENCHMARK(BM_Decay)
    ->Args({kFiveOne, kHeadphones, 1})
    ->Args({kFiveOne, kHeadphones, 0})
    ->Args({kStereo, kSpeakers, 1})
    ->Args({kStereo, kSpeakers, 0})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minimum);

#ifdef ORLA_BENCH_LV2_BINARY

// The 5.1-to-stereo plugin of the built bundle as a host runs it: six input and two output ports of the
// host's block length, the control ports left unconnected (the plugin runs them at their defaults).
class Lv2Plugin {
 public:
  explicit Lv2Plugin(uint32_t rate) {
    so_ = dlopen(ORLA_BENCH_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (so_ == nullptr) return;
    auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(so_, "lv2_descriptor"));
    if (entry == nullptr) return;
    for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i) {
      if (std::strcmp(d->URI, "urn:orla:surround-to-stereo") == 0) d_ = d;
    }
    if (d_ == nullptr) return;
    const LV2_Feature* none[] = {nullptr};
    h_ = d_->instantiate(d_, rate, "", none);
    if (h_ != nullptr) d_->activate(h_);
  }
  ~Lv2Plugin() {
    if (h_ != nullptr) {
      d_->deactivate(h_);
      d_->cleanup(h_);
    }
    if (so_ != nullptr) dlclose(so_);
  }
  bool ok() const { return h_ != nullptr; }
  void connect(uint32_t port, void* buffer) { d_->connect_port(h_, port, buffer); }
  void run(uint32_t frames) { d_->run(h_, frames); }

 private:
  void* so_ = nullptr;
  const LV2_Descriptor* d_ = nullptr;
  LV2_Handle h_ = nullptr;
};

// Argument: the host's block length in frames.
void BM_Lv2Run(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  Lv2Plugin plugin(48000);
  if (!plugin.ok()) {
    state.SkipWithError("the 5.1 LV2 plugin does not load");
    return;
  }
  std::vector<std::vector<float>> in(6), out(2);
  for (uint32_t c = 0; c < 6; ++c) {
    in[c] = noise(frames, 0.5f, 11 + c);
    plugin.connect(c, in[c].data());
  }
  for (uint32_t c = 0; c < 2; ++c) {
    out[c].assign(frames, 0.0f);
    plugin.connect(6 + c, out[c].data());
  }
  LoopClock clock;
  for (auto _ : state) {
    plugin.run(frames);
    benchmark::DoNotOptimize(out[0].data());
    benchmark::ClobberMemory();
  }
  state.SetLabel("5.1 plugin run(), blocks of " + std::to_string(frames));
  setFrameCounters(state, frames, clock);
}
BENCHMARK(BM_Lv2Run)->Arg(64)->Arg(1024)->ComputeStatistics("min", minimum);

#endif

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
    ->ComputeStatistics("min", minimum)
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (coreClock() > 0.0) {
    benchmark::AddCustomContext("calibrated core clock",
                                std::to_string(coreClock() / 1e9).substr(0, 5) + " GHz (dependent additions)");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
