#!/usr/bin/env bash
# The orla.lv2 bundle in real LV2 hosts.
#   real_hosts.sh CHECK BUNDLE WAV_TOOL ORLA_CLI WORKDIR
# CHECK is one of
#   validate  lv2_validate and lv2info on every plugin: no "error" in what they print, whatever they return
#   lv2apply  5.1 and stereo files through lv2apply with non-default controls equal the library's rendering
#   ffmpeg    a 5.1 file through ffmpeg's lv2 filter equals the library's rendering
#   cli       lv2apply's rendering equals `orla render` with the same settings (skipped without the command)
#   installed `cmake --install` into a fresh prefix: lv2apply finds the installed bundle there and renders
#             like the library, and the installed orla command runs
#   pipewire  a private PipeWire daemon loads examples/pipewire/orla-virtual-surround.conf: the "5.1 virtual
#             surround" sink appears with the plugin's controls (skipped without PipeWire)
# Exit status 77 means skipped.
set -uo pipefail

check=$1 bundle=$2 wav_tool=$3 orla_cli=$4 work=$5
rm -rf "$work" && mkdir -p "$work" || exit 1
# A folder holding only this bundle, as an installed lib/lv2 would.
mkdir -p "$work/lv2" && ln -s "$bundle" "$work/lv2/orla.lv2" || exit 1
export LV2_PATH=$work/lv2
tolerance=1e-6  # float rounding only

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Hosts are not built with the sanitizers; in a sanitizer build they load its runtime before the plugin.
host() {
  if [ -n "${ORLA_HOST_PRELOAD:-}" ]; then
    LD_PRELOAD=$ORLA_HOST_PRELOAD ASAN_OPTIONS=detect_leaks=0 "$@"
  else
    "$@"
  fi
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
  done
}

# Runs a command, shows what it printed and fails when it exits non-zero or prints an error.
clean_run() {
  local what=$1; shift
  local out rc
  out=$("$@" 2>&1); rc=$?
  last_out=$out
  printf '%s\n' "$out"
  [ $rc -eq 0 ] || fail "$what exited with $rc"
  if printf '%s\n' "$out" | grep -i 'error' | grep -qv '^Found 0 errors'; then
    fail "$what reported an error"
  fi
}

uris=(urn:orla:surround-to-stereo urn:orla:stereo urn:orla:bass-management)

# Cases: plugin, input channels, sample rate, controls as SYMBOL=VALUE.
surround_case=(urn:orla:surround-to-stereo 6 48000 output=1 surround_level=85 center_shelf=20 input_gain=-3
               bass_size=5 bass_level=60 presence=45)
stereo_case=(urn:orla:stereo 2 44100 output=0 spatial_mode=1 spatial_space=65 limiter_depth=90 shelf=70
             bass_size=2 input_gain=-2 output_gain=3)
bass_case=(urn:orla:bass-management 6 44100 crossover=2 lfe_bass=0 center_presence=60 surround_level=30
           bass=0 output_gain=-1)

# lv2apply takes "-c SYMBOL VALUE" per control.
lv2apply_render() {  # input output uri controls...
  local in=$1 out=$2 uri=$3; shift 3
  local args=()
  for c in "$@"; do args+=(-c "${c%%=*}" "${c#*=}"); done
  clean_run "lv2apply $uri" host lv2apply -i "$in" -o "$out" "${args[@]}" "$uri"
}

# The surround case through ffmpeg's lv2 filter, which maps its input channels to the audio ports by index.
ffmpeg_render() {  # input output
  local uri=${surround_case[0]} controls
  controls=$(IFS='|'; echo "${surround_case[*]:3}")
  clean_run "ffmpeg lv2" host ffmpeg -nostdin -hide_banner -loglevel error -y -i "$1" \
    -af "lv2=p='${uri//:/\\:}':c=$controls" -c:a pcm_f32le "$2"
}

compare() {  # what got want
  "$wav_tool" compare "$2" "$3" "$tolerance" || fail "$1 differs from the library's rendering"
}

case "$check" in
  validate)
    need lv2_validate sord_validate lv2info lv2ls
    for f in manifest.ttl surround-to-stereo.ttl stereo.ttl bass-management.ttl; do
      [ -f "$bundle/$f" ] || fail "bundle lacks $f"
    done
    clean_run lv2_validate lv2_validate "$bundle"/*.ttl
    listed=$(host lv2ls 2>&1)
    for uri in "${uris[@]}"; do
      grep -qx "$uri" <<<"$listed" || fail "lv2ls does not list $uri"
      clean_run "lv2info $uri" host lv2info "$uri"
      grep -q 'Required Features:' <<<"$last_out" && fail "$uri requires a host feature"
      grep -q 'hardRTCapable' <<<"$last_out" || fail "$uri does not state hardRTCapable"
    done
    ;;
  lv2apply)
    need lv2apply
    for c in surround_case stereo_case bass_case; do
      declare -n row=$c
      uri=${row[0]} channels=${row[1]} rate=${row[2]}
      name=${uri##*:}
      "$wav_tool" gen "$work/$name-in.wav" "$channels" "$rate" $((rate * 3 / 2)) || fail "gen $name"
      lv2apply_render "$work/$name-in.wav" "$work/$name-lv2apply.wav" "$uri" "${row[@]:3}"
      "$wav_tool" plugin "$uri" "$work/$name-in.wav" "$work/$name-library.wav" "${row[@]:3}" || fail "library $name"
      compare "lv2apply $name" "$work/$name-lv2apply.wav" "$work/$name-library.wav"
      unset -n row
    done
    ;;
  ffmpeg)
    need ffmpeg
    uri=${surround_case[0]}
    # 5.1 with back and with side surrounds: both reach the ports as FL FR FC LFE SL SR.
    for surrounds in back side; do
      "$wav_tool" gen "$work/in-$surrounds.wav" 6 44100 88200 $surrounds || fail gen
      ffmpeg_render "$work/in-$surrounds.wav" "$work/ffmpeg-$surrounds.wav"
      "$wav_tool" plugin "$uri" "$work/in-$surrounds.wav" "$work/library-$surrounds.wav" "${surround_case[@]:3}" \
        || fail library
      compare "ffmpeg lv2 ($surrounds)" "$work/ffmpeg-$surrounds.wav" "$work/library-$surrounds.wav"
    done
    ;;
  cli)
    [ -x "$orla_cli" ] || { echo "skipped: no orla command at $orla_cli"; exit 77; }
    need lv2apply
    for c in surround_case stereo_case bass_case; do
      declare -n row=$c
      uri=${row[0]} channels=${row[1]} rate=${row[2]}
      name=${uri##*:}
      "$wav_tool" gen "$work/$name-in.wav" "$channels" "$rate" "$rate" || fail "gen $name"
      lv2apply_render "$work/$name-in.wav" "$work/$name-lv2apply.wav" "$uri" "${row[@]:3}"
      read -r -a options < <("$wav_tool" cli-args "$uri" "${row[@]:3}")
      clean_run "orla render $name" host "$orla_cli" render "$work/$name-in.wav" "$work/$name-cli.wav" \
        --quiet "${options[@]}"
      "$wav_tool" compare "$work/$name-lv2apply.wav" "$work/$name-cli.wav" "$tolerance" \
        || fail "lv2apply $name differs from orla render"
      unset -n row
    done
    if command -v ffmpeg >/dev/null; then
      ffmpeg_render "$work/surround-to-stereo-in.wav" "$work/surround-to-stereo-ffmpeg.wav"
      "$wav_tool" compare "$work/surround-to-stereo-ffmpeg.wav" "$work/surround-to-stereo-cli.wav" "$tolerance" \
        || fail "ffmpeg differs from orla render"
    fi
    ;;
  installed)
    need lv2apply
    build=$(dirname "$(dirname "$bundle")")
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail install; }
    [ -f "$prefix/lib/lv2/orla.lv2/manifest.ttl" ] || fail "no bundle under $prefix/lib/lv2"
    export LV2_PATH=$prefix/lib/lv2
    uri=${stereo_case[0]} rate=${stereo_case[2]}
    "$wav_tool" gen "$work/in.wav" 2 "$rate" "$rate" || fail gen
    lv2apply_render "$work/in.wav" "$work/installed.wav" "$uri" "${stereo_case[@]:3}"
    "$wav_tool" plugin "$uri" "$work/in.wav" "$work/library.wav" "${stereo_case[@]:3}" || fail library
    compare "installed bundle" "$work/installed.wav" "$work/library.wav"
    if [ -x "$orla_cli" ]; then
      clean_run "installed orla" host "$prefix/bin/orla" params
    fi
    ;;
  pipewire)
    for tool in pipewire pw-cli; do
      command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
    done
    example=$(dirname "$0")/../../examples/pipewire/orla-virtual-surround.conf
    [ -f "$example" ] || fail "no example at $example"
    # A daemon of our own: the system's configuration with the example beside it, its own runtime folder.
    system_conf=$(pkg-config --variable=confdatadir libpipewire-0.3 2>/dev/null)
    [ -f "${system_conf:=/usr/share/pipewire}/pipewire.conf" ] || { echo "skipped: no pipewire.conf"; exit 77; }
    export XDG_RUNTIME_DIR=$work/run PIPEWIRE_RUNTIME_DIR=$work/run
    conf=$work/conf  # the daemon's configuration only: pw-cli keeps its own client.conf
    mkdir -p "$XDG_RUNTIME_DIR" "$conf/pipewire.conf.d" && chmod 700 "$XDG_RUNTIME_DIR"
    cp "$system_conf/pipewire.conf" "$conf/"
    cp "$example" "$conf/pipewire.conf.d/"
    if [ -n "${ORLA_HOST_PRELOAD:-}" ]; then
      LD_PRELOAD=$ORLA_HOST_PRELOAD ASAN_OPTIONS=detect_leaks=0 PIPEWIRE_CONFIG_DIR=$conf pipewire \
        >"$work/pipewire.log" 2>&1 &
    else
      PIPEWIRE_CONFIG_DIR=$conf pipewire >"$work/pipewire.log" 2>&1 &
    fi
    daemon=$!
    node=""
    for _ in $(seq 50); do
      node=$(timeout 2 pw-cli ls Node 2>/dev/null | awk '/^\tid /{id=$2} /node.name = "orla_virtual_surround"/{print id}' | tr -d ,)
      [ -n "$node" ] && break
      kill -0 $daemon 2>/dev/null || break
      sleep 0.1
    done
    if [ -z "$node" ]; then
      fail "no \"orla_virtual_surround\" sink appeared"
    else
      props=$(timeout 5 pw-cli enum-params "$node" Props 2>&1)
      # The example asks for headphones: the plugin's "output" control reads 1.
      grep -A1 '"orla:output"' <<<"$props" | grep -q 'Float 1.0' || fail "the sink has no orla:output = 1 control"
      for symbol in input_gain surround_level bass_size; do
        grep -q "\"orla:$symbol\"" <<<"$props" || fail "the sink has no orla:$symbol control"
      done
      # Read the whole listing first: under pipefail, grep -q leaving early would fail pw-cli with SIGPIPE.
      nodes=$(timeout 5 pw-cli ls Node 2>/dev/null)
      grep -q 'node.description = "5.1 virtual surround"' <<<"$nodes" \
        || fail "the sink is not called 5.1 virtual surround"
    fi
    kill $daemon 2>/dev/null
    wait $daemon 2>/dev/null
    grep -E '\[E\].*(filter-chain|lv2|orla)' "$work/pipewire.log" && fail "PipeWire reported errors"
    [ $failures -eq 0 ] || cat "$work/pipewire.log"
    ;;
  *)
    echo "unknown check $check" >&2
    exit 2
    ;;
esac

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "$check: all passed"
