// Time to design every coefficient set for one sample rate, the work a configuration at a rate outside
// the class tables adds. Build with -DORLA_BUILD_BENCH=ON and run build/bench/rate_design_bench.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/rate_design.h"

namespace {

void BM_DesignRateSets(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  orla::DesignedSets sets;
  for (auto _ : state) {
    orla::designRateSets(rate, sets);
    benchmark::DoNotOptimize(sets);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DesignRateSets)
    ->Unit(benchmark::kMicrosecond)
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
