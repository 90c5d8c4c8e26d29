#!/usr/bin/env bash
# Sets up, builds Release with the benchmark, and measures: bench/orla_bench (nanoseconds per frame, ten
# repetitions, minimum, mean and median of each case), then bench/compare.sh (whole renders against ffmpeg).
#   scripts/bench.sh [orla_bench options...]      e.g. --benchmark_filter=Render
# Pin it to a core that nothing else uses for steadier figures: taskset -c 3 bash scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLA_BUILD_BENCH=ON >/dev/null
cmake --build build/plain -j "$(nproc)" --target orla_bench orla_cli orla_lv2
build/plain/bench/orla_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true "$@"
bash bench/compare.sh build/plain
