#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, the AddressSanitizer + UndefinedBehaviorSanitizer
# build, the ThreadSanitizer build, 60 s of libFuzzer over the public interface and 30 s over the command's
# file readers, the 32-bit and 64-bit Windows DLLs under Wine, the Python wheel, and the Debian packages
# (built, checked by lintian, and as the last step installed into this system as root, checked and removed
# again).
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
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit "$PWD/$dir/ctest-junit.xml" \
    ${ORLA_CTEST_EXCLUDE:+-E "$ORLA_CTEST_EXCLUDE"} || status=$?
  python3 scripts/skipped_tests.py "$dir/ctest-junit.xml"  # CTest's console names a skipped test, not why
  return $status
}

echo "== plain build (Release, as the demo and the benchmark build it)"
run_build plain -DCMAKE_BUILD_TYPE=Release
echo "== address and undefined-behaviour sanitizers"
run_build asan -DORLA_SANITIZE=address,undefined
echo "== thread sanitizer"
# The sample-rate response sweeps are long single-threaded numerics with nothing for the race detector to
# see; the plain and address-sanitizer builds run them.
ORLA_CTEST_EXCLUDE='RateResponse|RateStability|ResponseMeasurement' TSAN_OPTIONS=halt_on_error=1 run_build tsan -DORLA_SANITIZE=thread -DORLA_BUILD_LV2=OFF -DORLA_BUILD_CLI=OFF
echo "== libFuzzer over the public interface, 60 s"
# Clang with the fuzzer, address and undefined-behaviour sanitizers, in a build tree of its own. The run
# starts from the committed seeds in a scratch corpus (what it finds stays out of the tree); any sanitizer
# report, leak or non-finite output stops it, leaves the input as build/fuzz/crash-*, and fails the script.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLA_BUILD_FUZZER=ON \
  -DORLA_BUILD_TESTS=OFF -DORLA_BUILD_CLI=OFF -DORLA_BUILD_LV2=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target orla_api_fuzzer orla_input_fuzzer
fuzz_corpus=build/fuzz/corpus
rm -rf "$fuzz_corpus" && mkdir -p "$fuzz_corpus" && cp tests/fuzz/corpus/* "$fuzz_corpus"/
build/fuzz/tests/fuzz/orla_api_fuzzer -max_total_time=60 -timeout=20 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/ "$fuzz_corpus" 2>build/fuzz/fuzz.log || { tail -n 60 build/fuzz/fuzz.log; exit 1; }
grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' build/fuzz/fuzz.log
echo "== libFuzzer over the command's file readers, 30 s"
# Each input goes through the reading code of orla render, as a file and as a pipe (tests/fuzz/input_fuzzer.cpp);
# leaks inside the codec libraries under libsndfile are theirs (input_lsan.supp).
input_corpus=build/fuzz/input-corpus
rm -rf "$input_corpus" && mkdir -p "$input_corpus" && cp tests/fuzz/input_corpus/* "$input_corpus"/
LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/input_lsan.supp:print_suppressions=0" \
  build/fuzz/tests/fuzz/orla_input_fuzzer -max_total_time=30 -timeout=20 -max_len=16384 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/input- "$input_corpus" 2>build/fuzz/input-fuzz.log ||
  { tail -n 60 build/fuzz/input-fuzz.log; exit 1; }
grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' build/fuzz/input-fuzz.log
if [ -f windows/CMakeLists.txt ]; then
  echo "== 32-bit Windows DLL under Wine"
  run_build win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DORLA_NATIVE_BUILD_DIR="$PWD/build/plain"
  echo "== 64-bit Windows DLL under Wine"
  run_build win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake -DORLA_NATIVE_BUILD_DIR="$PWD/build/plain"
fi
echo "== Python wheel in a virtual environment, renders against the plain build's command"
bash scripts/check_wheel.sh build/plain/cli/orla
echo "== Debian packages: build and lintian"
bash scripts/debian_packages.sh build
# Last, as it installs into this system: nothing after it may see the packages.
if [ "$(id -u)" -eq 0 ]; then
  echo "== Debian packages: install, check, remove"
  bash scripts/debian_packages.sh check
elif [ "${CI:-}" = true ]; then
  echo "FAILED: the Debian packages' install check runs as root" >&2; exit 1
else
  echo "== Debian packages: install check skipped (not root)"
fi
echo "all test builds passed"
