#!/usr/bin/env bash
# Runs one group of the browser tests (equality, page or site), or skips it with exit status 77 and the reason
# when something it needs is missing. Under CI=true a missing piece is a failure: CI installs them all.
set -euo pipefail
group=$1
here=$(cd "$(dirname "$0")" && pwd)

missing=()
if [ -n "${ORLA_WEB_SKIP_REASON:-}" ]; then
  missing+=("$ORLA_WEB_SKIP_REASON")
elif [ ! -f "${ORLA_WEB_SITE:-/nonexistent}/orla.wasm" ]; then
  missing+=("the built site (${ORLA_WEB_SITE:-ORLA_WEB_SITE unset} has no orla.wasm)")
fi
command -v node >/dev/null || missing+=("node")
command -v python3 >/dev/null || missing+=("python3")
chromium=${ORLA_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] && [ -x "$chromium" ] || missing+=("chromium (set ORLA_CHROMIUM to another Chromium)")
for package in puppeteer-core axe-core; do
  [ -f "$here/node_modules/$package/package.json" ] || missing+=("$package (npm ci --prefix web/tests)")
done
command -v ffmpeg >/dev/null || missing+=("ffmpeg (which makes the compressed test files)")
[ -n "${ORLA_CLI:-}" ] && [ -x "${ORLA_CLI:-}" ] || missing+=("the orla command (ORLA_BUILD_CLI)")

if [ ${#missing[@]} -gt 0 ]; then
  reason=$(printf '%s; ' "${missing[@]}")
  reason=${reason%; }
  if [ "${CI:-}" = true ]; then
    echo "web.$group: cannot run the browser tests in CI: missing $reason" >&2
    exit 1
  fi
  echo "web.$group SKIPPED: missing $reason. 'bash scripts/setup.sh all' installs what the browser tests need."
  exit 77
fi

export ORLA_CHROMIUM=$chromium
exec node --test --test-reporter=spec "$here/$group.test.mjs"
