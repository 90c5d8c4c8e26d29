#!/usr/bin/env bash
# Installs what the build needs from Debian's packages, only what is missing.
#   scripts/setup.sh build   compiler, CMake, GoogleTest, libsndfile, CLI11, toml++, nlohmann-json, help2man,
#                            LV2 and lilv, the FFmpeg libraries (films), and pybind11, numpy and matplotlib for
#                            the Python package (enough for the demo and for orla pipewire install)
#   scripts/setup.sh bench   the build's packages, and ffmpeg for bench/compare.sh
#   scripts/setup.sh all     also pytest, the real-host test tools (lilv-utils, sordi, ffmpeg, sox,
#                            bash-completion, the PipeWire daemon with pw-cat, pw-record, pw-link and the
#                            filter-chain module, WirePlumber, pipewire-pulse and a D-Bus daemon, mpv,
#                            GStreamer's gst-launch-1.0 with its LV2, WAV, PipeWire and PulseAudio
#                            elements, mount), Clang with libFuzzer (also for the MSVC-layout checks), the
#                            32-bit Windows cross toolchain with Wine, and for the web page emscripten,
#                            brotli (the site's precompressed copies), chromium, node with npm and the
#                            browser tests' npm packages (web/tests); the 64-bit Windows cross
#                            toolchain with 64-bit Wine; and what the packages profile adds
#   scripts/setup.sh packages  the build's packages, and the Debian packaging tools (build-essential,
#                            dpkg-dev, debhelper, dh-python, lintian), emscripten for the web page
#                            package, and the Python virtual environment, setuptools and wheel for the
#                            wheel, with what their checks run (lilv-utils, bash-completion, pytest)
set -euo pipefail
profile=${1:-build}

build_pkgs=(g++ make cmake ninja-build pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev
            libsndfile1-dev libcli11-dev libtomlplusplus-dev nlohmann-json3-dev help2man lv2-dev liblilv-dev
            pybind11-dev python3-dev python3-numpy python3-matplotlib
            libavformat-dev libavcodec-dev libavutil-dev libswresample-dev)
test_pkgs=(mount clang libclang-rt-14-dev python3-pytest locales lilv-utils sordi sox ffmpeg bash-completion pipewire-bin
           libpipewire-0.3-modules wireplumber pipewire-pulse dbus-daemon mpv gstreamer1.0-tools
           gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-pipewire
           gstreamer1.0-pulseaudio g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 g++-mingw-w64-x86-64
           binutils-mingw-w64-x86-64 wine64)
package_pkgs=(build-essential dpkg-dev debhelper dh-python lintian emscripten brotli python3-venv python3-setuptools python3-wheel
              python3-pip python3-pytest lilv-utils bash-completion)
bench_pkgs=(ffmpeg)
web_pkgs=(ca-certificates emscripten brotli chromium)
# node and npm may come from elsewhere than Debian (a newer node bundles its npm): only when missing.
command -v node >/dev/null || web_pkgs+=(nodejs)
command -v npm >/dev/null || web_pkgs+=(npm)

pkgs=("${build_pkgs[@]}")
[ "$profile" = bench ] && pkgs+=("${bench_pkgs[@]}")
[ "$profile" = packages ] && pkgs+=("${package_pkgs[@]}")
[ "$profile" = all ] && pkgs+=("${test_pkgs[@]}" "${web_pkgs[@]}" "${bench_pkgs[@]}" "${package_pkgs[@]}")

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

need_i386=no
for p in "${pkgs[@]}"; do [[ $p == *:i386 ]] && need_i386=yes; done
if [ $need_i386 = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
  rm -f /tmp/.orla-apt-updated
fi

# Outside CI (CI=true) the browser tests' tools are optional: when they cannot be installed, those tests
# skip with the reason and every other test still runs. CI installs them all, or fails.
in_ci=no
[ "${CI:-}" = true ] && in_ci=yes
optional_failed() {  # what could not be had, why, and what to do
  if [ $in_ci = yes ]; then
    echo "setup: error: $1" >&2
    exit 1
  fi
  echo "setup: warning: $1; the browser tests will be skipped (the other tests run)" >&2
}

# apt's own chatter (debconf's notes among it) goes to a log that is shown only when apt fails.
apt_log=$(mktemp)
trap 'rm -f "$apt_log"' EXIT
apt_get() {
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 "$@" >"$apt_log" 2>&1 || { cat "$apt_log" >&2; return 1; }
}
missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || echo "$p"
  done
}

mapfile -t missing < <(missing_of "${pkgs[@]}")
optional=()
if [ "$profile" = all ] && [ $in_ci = no ]; then
  mapfile -t optional < <(missing_of "${web_pkgs[@]}")
  mapfile -t missing < <(for p in "${missing[@]}"; do [[ " ${optional[*]} " == *" $p "* ]] || echo "$p"; done)
fi
if [ ${#missing[@]} -gt 0 ] || [ ${#optional[@]} -gt 0 ]; then
  apt_get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#optional[@]} -gt 0 ]; then
  echo "setup: installing ${optional[*]} (for the browser tests)"
  apt_get install -y -qq --no-install-recommends "${optional[@]}" ||
    optional_failed "apt-get could not install ${optional[*]}"
fi

# The browser tests' packages (puppeteer-core, axe-core), at the versions package.json pins.
if [ "$profile" = all ]; then
  web_tests=$(cd "$(dirname "$0")/../web/tests" && pwd)
  stale=$(cd "$web_tests" && node -e '
    const want = require("./package.json").devDependencies;
    const have = (name) => { try { return require(`./node_modules/${name}/package.json`).version; } catch { return ""; } };
    console.log(Object.keys(want).filter((name) => have(name) !== want[name]).join(" "));' 2>/dev/null || echo all)
  if [ -n "$stale" ]; then
    echo "setup: installing the browser tests' npm packages ($stale) in web/tests"
    # npm trusts only the CAs bundled with node; on a machine whose system store holds a local CA (a
    # company proxy), the system bundle is what the registry's certificate chains to.
    ca=()
    if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f /etc/ssl/certs/ca-certificates.crt ]; then
      ca=(--cafile /etc/ssl/certs/ca-certificates.crt)
    fi
    if ! command -v npm >/dev/null; then
      optional_failed "npm is missing, so the browser tests' packages cannot be installed"
    elif ! (cd "$web_tests" && npm ci "${ca[@]}" --no-audit --no-fund --loglevel=error >/dev/null); then
      optional_failed "'npm ci' failed in web/tests (no network, or a proxy with its own certificate authority:
  export NODE_EXTRA_CA_CERTS=/path/to/that-ca.pem and run 'bash scripts/setup.sh all' again)"
    fi
  fi
fi
