#!/usr/bin/env bash
# Builds the Python wheel with `pip wheel` (setup.py drives CMake) and installs it into a fresh virtual
# environment made from Debian's python3 with --system-site-packages (numpy, pytest and the build tools
# come from Debian's packages: no package index is used). Then, with no build tree and no system install on
# the module's path, the package must import from the environment with the liborla bundled in it, and its
# renders must equal `orla render`'s bit for bit (python/tests/test_render.py; the plain build runs the
# package's other tests).
#   scripts/check_wheel.sh [ORLA_COMMAND]   (default: build/plain/cli/orla, the command the renders are held to)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cli=$(realpath "${1:-build/plain/cli/orla}")
work=$root/build/wheel
[ -x "$cli" ] || { echo "FAILED: no orla command at $cli" >&2; exit 1; }
rm -rf "$work/venv" "$work/dist"
mkdir -p "$work"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
pip=("$work/venv/bin/python" -m pip --disable-pip-version-check --no-input)
"${pip[@]}" wheel --no-build-isolation --no-deps --no-index -q -w "$work/dist" . >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; echo "FAILED: pip wheel (whole log: $work/build.log)" >&2; exit 1; }
wheel=$(ls "$work"/dist/orla-*.whl)
echo "wheel: $(basename "$wheel"): $("$work/venv/bin/python" -m zipfile -l "$wheel" | awk 'NR > 1 { print $1 }' | tr '\n' ' ')"
"${pip[@]}" install --no-index --no-deps -q "$wheel"

clean=(env -u PYTHONPATH -u LD_LIBRARY_PATH PYTHONDONTWRITEBYTECODE=1 MPLBACKEND=Agg)
(cd "$work" && "${clean[@]}" venv/bin/python -c '
import os, sys
import orla
here = os.path.realpath(sys.prefix)
assert os.path.realpath(orla.__file__).startswith(here + "/"), orla.__file__
with open("/proc/self/maps") as maps:
    libraries = {line.split()[-1] for line in maps if "liborla" in line}
assert libraries and all(os.path.realpath(p).startswith(here + "/") for p in libraries), libraries
print("import orla:", os.path.dirname(orla.__file__), "with", ", ".join(sorted(libraries)))')
(cd "$work" && "${clean[@]}" ORLA_CLI="$cli" venv/bin/python -m pytest -q -p no:cacheprovider "$root/python/tests/test_render.py")
