#!/usr/bin/env bash
# Sets up, builds everything (Release) and renders the built-in 5.1 demo signal to headphone stereo.
#   scripts/demo.sh [OUTPUT.wav] [orla demo options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
out=${1:-orla-demo.wav}
[ $# -gt 0 ] && shift
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/plain -j "$(nproc)"
build/plain/cli/orla demo "$out" "$@"
