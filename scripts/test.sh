#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, the AddressSanitizer + UndefinedBehaviorSanitizer
# build, the ThreadSanitizer build, and the 32-bit Windows DLL under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh all
jobs=$(nproc)

echo "== include layers"
python3 scripts/check_layers.py

run_build() {  # name, extra cmake arguments...
  local dir=build/$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== plain build"
run_build plain
echo "== address and undefined-behaviour sanitizers"
run_build asan -DORLA_SANITIZE=address,undefined
echo "== thread sanitizer"
TSAN_OPTIONS=halt_on_error=1 run_build tsan -DORLA_SANITIZE=thread -DORLA_BUILD_LV2=OFF -DORLA_BUILD_CLI=OFF
if [ -f windows/CMakeLists.txt ]; then
  echo "== 32-bit Windows DLL under Wine"
  run_build win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DORLA_NATIVE_BUILD_DIR="$PWD/build/plain"
fi
echo "all test builds passed"
