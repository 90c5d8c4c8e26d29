#!/usr/bin/env bash
# The Debian packages of the tree.
#   scripts/debian_packages.sh build   builds them with dpkg-buildpackage -us -uc -b in a copy of the tree
#                                      (build/deb/orla-VERSION/; the packages land in build/deb/) and runs
#                                      lintian over them: any error fails
#   scripts/debian_packages.sh check   (root) installs build/deb/*.deb with apt-get, checks the installed
#                                      system (the command, its demo, man page and completion, the plugins
#                                      on LV2's default path, pkg-config and find_package hosts, the Python module,
#                                      orla pipewire install, the web page), removes the packages and checks
#                                      that none of their files is left
# JOBS sets the build's parallel jobs (default: every processor). The package build skips the tests
# (nocheck: the other builds run them) and the debug-symbol packages.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/deb
version=$(sed -n 's/^project(orla VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
packages=(liborla1 liborla-dev orla orla-lv2 python3-orla orla-web)

fail() { echo "FAILED: $*" >&2; exit 1; }

build() {
  rm -rf "$out"
  mkdir -p "$out/orla-$version"
  # Tracked and new files, as they are in the working tree (modification times kept).
  git ls-files -z --cached --others --exclude-standard |
    tar -c --null --ignore-failed-read -T - 2>/dev/null | tar -x -C "$out/orla-$version"
  (cd "$out/orla-$version" &&
   DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) ||
    { tail -n 40 "$out/build.log"; fail "dpkg-buildpackage (whole log: $out/build.log)"; }
  for p in "${packages[@]}"; do
    ls "$out/${p}_${version}_"*.deb >/dev/null 2>&1 || fail "no package $p was built"
  done
  echo "built: $(cd "$out" && ls -- *.deb | tr '\n' ' ')"
  # Errors fail; warnings are shown.
  command -v lintian >/dev/null || fail "lintian is missing (bash scripts/setup.sh packages)"
  local rc=0
  lintian -I --tag-display-limit 0 "$out"/orla_*.changes >"$out/lintian.log" 2>&1 || rc=$?
  [ $rc -le 1 ] || { cat "$out/lintian.log"; fail "lintian did not run ($rc)"; }
  cat "$out/lintian.log"
  echo "lintian: $(grep -c '^E:' "$out/lintian.log" || true) errors, $(grep -c '^W:' "$out/lintian.log" || true) warnings, $(grep -c '^I:' "$out/lintian.log" || true) notes"
  if grep -q '^E:' "$out/lintian.log"; then fail "lintian reports errors"; fi
}

check() {
  [ "$(id -u)" -eq 0 ] || fail "the install check runs as root (it installs the packages into this system)"
  local debs=("$out"/*_"$version"_*.deb)
  [ ${#debs[@]} -eq ${#packages[@]} ] || fail "expected ${#packages[@]} packages in $out, found ${#debs[@]}"
  for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q ' installed$'; then
      fail "$p is installed already; this check installs and purges the packages itself"
    fi
  done
  # global: the exit trap reads it
  work=$(mktemp -d)
  # Whatever happens, the packages leave the system again.
  trap 'apt-get -o DPkg::Lock::Timeout=900 purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }
  for p in "${packages[@]}"; do dpkg-query -L "$p"; done | grep -vx "/\." | sort -u >"$work/files"

  # A clean environment: no build tree, LV2_PATH or PYTHONPATH leads anywhere.
  local clean=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/home" LANG=C.UTF-8)
  mkdir -p "$work/home"
  local multiarch
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

  echo "== installed: the library and its soname"
  objdump -p "/usr/lib/$multiarch/liborla.so.1" | grep -q 'SONAME *liborla.so.1$' || fail "liborla.so.1 lacks its soname"

  echo "== installed: orla demo, man page, completion"
  (cd "$work" && "${clean[@]}" orla demo -q demo.wav) || fail "orla demo"
  [ -s "$work/demo.wav" ] || fail "orla demo wrote nothing"
  grep -qx '/usr/share/man/man1/orla.1.gz' "$work/files" || fail "no man page"
  "${clean[@]}" bash -c 'source /usr/share/bash-completion/completions/orla && complete -p orla' >/dev/null ||
    fail "the bash completion does not load"

  echo "== installed: the LV2 plugins on LV2's default path"
  local want found
  want=$(awk '/^<urn:orla:[^>#]*>$/ { uri = substr($1, 2, length($1) - 2); next }
              uri != "" && $1 == "a" && $2 == "lv2:Plugin" { print uri } { uri = "" }' \
         /usr/lib/lv2/orla.lv2/manifest.ttl | sort -u)
  [ -n "$want" ] || fail "the installed manifest names no plugin"
  found=$("${clean[@]}" lv2ls | grep '^urn:orla:' | sort -u)
  [ "$want" = "$found" ] || fail "lv2ls lists '$found', the bundle has '$want'"
  echo "lv2ls: $(echo "$found" | tr '\n' ' ')"

  echo "== installed: pkg-config, find_package and C hosts of the -dev package"
  local libs
  libs=$("${clean[@]}" pkg-config --libs orla) || fail "pkg-config --libs orla"
  [[ $libs =~ ^-lorla\ *$ ]] || fail "pkg-config --libs orla gives '$libs', not -lorla"
  echo "pkg-config --libs orla: $libs"
  cat >"$work/host.c" <<'C'
#include <orla/orla.h>
#include <stdio.h>
int main(void) {
  float in[6 * 64], out[2 * 64];
  for (int i = 0; i < 6 * 64; ++i) in[i] = (i % 7) * 0.01f;
  IZelTechWrapper* o = ZelCreateTechInstance();
  int ok = o && orla_configure(o, 48000, 6, 2, true) && orla_process(o, in, 64, out);
  ZelDestroyTechInstance(o);
  printf("C host: %s\n", ok ? "rendered 64 frames" : "FAILED");
  return ok ? 0 : 1;
}
C
  # shellcheck disable=SC2046
  "${clean[@]}" cc -std=c11 -Wall -Werror -o "$work/host" "$work/host.c" $("${clean[@]}" pkg-config --cflags --libs orla) ||
    fail "the C host does not build against the installed headers and library"
  "${clean[@]}" "$work/host" || fail "the C host"
  mkdir -p "$work/cmake-host"
  cp "$work/host.c" "$work/cmake-host/host.c"
  cat >"$work/cmake-host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(orla_package_host C)
find_package(orla 1 REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE orla::orla)
CMAKE
  "${clean[@]}" cmake -S "$work/cmake-host" -B "$work/cmake-host/build" >"$work/cmake-host.log" 2>&1 &&
    "${clean[@]}" cmake --build "$work/cmake-host/build" >>"$work/cmake-host.log" 2>&1 ||
    { cat "$work/cmake-host.log"; fail "a CMake host with find_package(orla) does not build"; }
  "${clean[@]}" "$work/cmake-host/build/host" || fail "the CMake host"

  echo "== installed: the Python module"
  (cd "$work" && "${clean[@]}" /usr/bin/python3 -c '
import numpy as np, orla
assert orla.__file__.startswith("/usr/lib/python3/dist-packages/orla/"), orla.__file__
y = orla.render(np.full((256, 6), 0.25, np.float32), 48000)
assert y.shape == (256, 2) and np.any(y != 0)
print("import orla:", orla.__file__)') || fail "import orla"

  echo "== installed: orla pipewire install finds the system bundle"
  local conf="$work/home/.config/pipewire/pipewire.conf.d/orla-headphones.conf"
  "${clean[@]}" orla pipewire install --headphones >"$work/pipewire.log" 2>&1 || { cat "$work/pipewire.log"; fail "orla pipewire install"; }
  cat "$work/pipewire.log"
  grep -q '^# orla.lv2 bundle: /usr/lib/lv2/orla.lv2$' "$conf" || fail "the written configuration does not name /usr/lib/lv2/orla.lv2"
  [ ! -e "$work/home/.lv2/orla.lv2" ] || fail "orla pipewire install linked ~/.lv2/orla.lv2 although the system bundle is on LV2's path"
  "${clean[@]}" orla pipewire remove >/dev/null || fail "orla pipewire remove"

  echo "== installed: the PipeWire examples and the web page"
  for name in headphones speakers stereo-headphones; do
    [ -s "/usr/share/orla/pipewire/orla-$name.conf" ] || fail "no /usr/share/orla/pipewire/orla-$name.conf"
  done
  for file in index.html orla.wasm; do
    [ -s "/usr/share/orla/web/$file" ] || fail "no /usr/share/orla/web/$file"
  done

  echo "== remove: nothing left"
  # The packages hold no configuration files: apt-get remove takes them out entirely, as a purge would.
  apt-get -o DPkg::Lock::Timeout=900 remove -y -qq "${packages[@]}" >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove"; }
  for p in "${packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Abbrev}' "$p" >/dev/null 2>&1; then
      fail "after apt-get remove, dpkg still knows $p ($(dpkg-query -W -f='${db:Status-Abbrev}' "$p"))"
    fi
  done
  trap 'rm -rf "$work"' EXIT
  local left=()
  while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # A folder other packages also own (/usr/lib/lv2, /usr/share/man/man1) stays.
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    left+=("$path")
  done <"$work/files"
  # Files the packages made at run time (byte-compiled Python) and the packages' own records.
  while IFS= read -r path; do left+=("$path"); done < <(
    find /usr/lib/lv2/orla.lv2 /usr/share/orla /usr/include/orla /usr/lib/python3/dist-packages/orla \
         "/usr/lib/$multiarch/cmake/orla" -maxdepth 0 2>/dev/null
    find /var/lib/dpkg/info /usr/share/doc -maxdepth 1 \( -name 'orla*' -o -name 'liborla*' -o -name 'python3-orla*' \) 2>/dev/null)
  if [ ${#left[@]} -gt 0 ]; then printf '  left: %s\n' "${left[@]}" | sort -u; fail "the removal left ${#left[@]} paths"; fi
  echo "remove: $(wc -l <"$work/files") paths installed, 0 left"
}

case "${1:-}" in
  build) build ;;
  check) check ;;
  *) echo "usage: $0 build|check" >&2; exit 2 ;;
esac
