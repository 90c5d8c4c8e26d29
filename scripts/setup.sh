#!/usr/bin/env bash
# Installs what the build needs from Debian's packages, only what is missing.
#   scripts/setup.sh build   compiler, CMake, GoogleTest, libsndfile, CLI11, toml++, nlohmann-json, help2man,
#                            LV2, and pybind11, numpy and matplotlib for the Python package (enough for the
#                            demo)
#   scripts/setup.sh all     also pytest, the real-host test tools (lilv-utils, sordi, ffmpeg, sox,
#                            bash-completion), Clang with libFuzzer and the 32-bit Windows cross toolchain
#                            with Wine
set -euo pipefail
profile=${1:-build}

build_pkgs=(g++ make cmake ninja-build pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev
            libsndfile1-dev libcli11-dev libtomlplusplus-dev nlohmann-json3-dev help2man lv2-dev liblilv-dev
            pybind11-dev python3-dev python3-numpy python3-matplotlib)
test_pkgs=(python3-pytest lilv-utils sordi sox ffmpeg bash-completion pipewire-bin libpipewire-0.3-modules clang libclang-rt-14-dev g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386)

pkgs=("${build_pkgs[@]}")
[ "$profile" = all ] && pkgs+=("${test_pkgs[@]}")

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

need_i386=no
for p in "${pkgs[@]}"; do [[ $p == *:i386 ]] && need_i386=yes; done
if [ $need_i386 = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
  rm -f /tmp/.orla-apt-updated
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
