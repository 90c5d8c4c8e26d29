#!/usr/bin/env bash
# The orla.lv2 bundle in real LV2 hosts.
#   real_hosts.sh CHECK BUNDLE WAV_TOOL ORLA_CLI WORKDIR
# CHECK is one of
#   validate   lv2_validate and lv2info on every plugin print no error and no warning; lv2info lists each
#              plugin's presets
#   lv2apply   files through lv2apply with controls away from their defaults equal the library's rendering
#   fresh      every plugin with no controls, through lv2apply and through ffmpeg's lv2 filter, equals
#              `orla render` with no options (with --output 6ch for six channels out)
#   ffmpeg     5.1 with back and with side surrounds through ffmpeg's lv2 filter, with controls, equals the
#              library's rendering
#   cli        lv2apply with controls equals `orla render` with the same settings
#   installed  `cmake --install` into a fresh prefix: lv2apply finds the installed bundle there and renders
#              like the library, and the installed orla command runs
#   pipewire   a private PipeWire daemon loads examples/pipewire/orla-virtual-surround.conf: the "5.1 virtual
#              surround" sink appears with the plugin's controls (skipped without PipeWire)
# Every comparison of audio is bit for bit. Exit status 77 means skipped.
set -uo pipefail

check=$1 bundle=$2 wav_tool=$3 orla_cli=$4 work=$5
rm -rf "$work" && mkdir -p "$work" || exit 1
# A folder holding only this bundle, as an installed lib/lv2 would.
mkdir -p "$work/lv2" && ln -s "$bundle" "$work/lv2/orla.lv2" || exit 1
export LV2_PATH=$work/lv2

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

# Runs a command, shows what it printed and fails when it exits non-zero or prints an error or a warning.
clean_run() {
  local what=$1; shift
  local out rc
  out=$("$@" 2>&1); rc=$?
  last_out=$out
  printf '%s\n' "$out"
  [ $rc -eq 0 ] || fail "$what exited with $rc"
  if printf '%s\n' "$out" | grep -i -E 'error|warning' | grep -qv '^Found 0 errors'; then
    fail "$what reported an error or a warning"
  fi
}

uris=(urn:orla:surround-to-stereo urn:orla:stereo urn:orla:bass-management urn:orla:7.1-to-stereo)

# Cases: plugin, input channels, sample rate, controls as SYMBOL=VALUE.
surround_case=(urn:orla:surround-to-stereo 6 48000 output=0 surround_level=85 center_shelf=20 input_gain=-3
               bass_size=5 bass_level=60 presence=45)
stereo_case=(urn:orla:stereo 2 44100 output=1 spatial_mode=1 spatial_space=65 limiter_depth=90 shelf=70
             bass_size=2 input_gain=-2 output_gain=3)
bass_case=(urn:orla:bass-management 6 44100 crossover=2 lfe_bass=0 center_presence=60 surround_level=30
           bass=0 output_gain=-1)
seven_case=(urn:orla:7.1-to-stereo 8 48000 surround_level=75 input_gain=-9 bass=0 limit=1)

# lv2apply takes "-c SYMBOL VALUE" per control.
lv2apply_render() {  # input output uri controls...
  local in=$1 out=$2 uri=$3; shift 3
  local args=()
  for c in "$@"; do args+=(-c "${c%%=*}" "${c#*=}"); done
  clean_run "lv2apply $uri" host lv2apply -i "$in" -o "$out" "${args[@]}" "$uri"
}

# ffmpeg's lv2 filter maps its input channels to the audio ports by index.
ffmpeg_render() {  # input output uri controls...
  local in=$1 out=$2 uri=$3; shift 3
  local filter="lv2=p='${uri//:/\\:}'"
  [ $# -gt 0 ] && filter+=":c=$(IFS='|'; echo "$*")"
  clean_run "ffmpeg lv2 $uri" host ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in" -af "$filter" \
    -c:a pcm_f32le "$out"
}

same() {  # what got want
  "$wav_tool" compare "$2" "$3" exact || fail "$1"
}

# `orla render` of IN with the plugin's settings (controls as SYMBOL=VALUE); while the command lacks what
# those settings need (--limit, 7.1 input), the library through wav_tool, fed the support library's 7.1
# fold and followed by its safety limiter as the plugin does.
reference() {  # uri in out controls...
  local uri=$1 in=$2 out=$3; shift 3
  local options why=""
  read -r -a options < <("$wav_tool" cli-args "$uri" "$@")
  if [ ! -x "$orla_cli" ]; then
    why="no orla command"
  elif [[ " ${options[*]} " == *" --limit "* ]] && ! "$orla_cli" render --help 2>&1 | grep -qE -- '--limit([^-a-z_]|$)'; then
    why="orla render has no --limit yet"
  elif "$orla_cli" render "$in" "$out" --quiet "${options[@]}" 2>"$work/render.err"; then
    echo "reference: orla render ${options[*]}"
    return 0
  elif [ "$uri" = urn:orla:7.1-to-stereo ]; then
    why="orla render does not take 7.1 yet: $(head -n 1 "$work/render.err")"
  else
    cat "$work/render.err"
    fail "orla render ${options[*]} of $in"
    return 1
  fi
  echo "reference: the library through wav_tool ($why)"
  "$wav_tool" plugin "$uri" "$in" "$out" "$@" || fail "wav_tool plugin $uri"
}

case "$check" in
  validate)
    need lv2_validate sord_validate lv2info lv2ls
    for f in manifest.ttl project.ttl presets.ttl surround-to-stereo.ttl stereo.ttl bass-management.ttl \
             7.1-to-stereo.ttl; do
      [ -f "$bundle/$f" ] || fail "bundle lacks $f"
    done
    clean_run lv2_validate lv2_validate "$bundle"/*.ttl
    listed=$(host lv2ls 2>&1)
    for uri in "${uris[@]}"; do
      grep -qx "$uri" <<<"$listed" || fail "lv2ls does not list $uri"
      clean_run "lv2info $uri" host lv2info "$uri"
      grep -q 'Required Features:' <<<"$last_out" && fail "$uri requires a host feature"
      grep -q 'hardRTCapable' <<<"$last_out" || fail "$uri does not state hardRTCapable"
      sed -n '/Presets:/,/^$/p' <<<"$last_out" | grep -q 'Late night' || fail "lv2info lists no presets of $uri"
    done
    ;;
  lv2apply)
    need lv2apply
    for c in surround_case stereo_case bass_case seven_case; do
      declare -n row=$c
      uri=${row[0]} channels=${row[1]} rate=${row[2]}
      name=${uri##*:}
      "$wav_tool" gen "$work/$name-in.wav" "$channels" "$rate" $((rate * 3 / 2)) || fail "gen $name"
      lv2apply_render "$work/$name-in.wav" "$work/$name-lv2apply.wav" "$uri" "${row[@]:3}"
      "$wav_tool" plugin "$uri" "$work/$name-in.wav" "$work/$name-library.wav" "${row[@]:3}" || fail "library $name"
      same "lv2apply $name differs from the library's rendering" "$work/$name-lv2apply.wav" "$work/$name-library.wav"
      unset -n row
    done
    ;;
  fresh)
    need lv2apply ffmpeg
    [ -x "$orla_cli" ] || { echo "skipped: no orla command at $orla_cli"; exit 77; }
    for c in surround_case stereo_case bass_case seven_case; do
      declare -n row=$c
      uri=${row[0]} channels=${row[1]} rate=${row[2]}
      name=${uri##*:}
      "$wav_tool" gen "$work/$name-in.wav" "$channels" "$rate" "$rate" || fail "gen $name"
      lv2apply_render "$work/$name-in.wav" "$work/$name-lv2apply.wav" "$uri"
      ffmpeg_render "$work/$name-in.wav" "$work/$name-ffmpeg.wav" "$uri"
      reference "$uri" "$work/$name-in.wav" "$work/$name-cli.wav"
      same "lv2apply $name with no controls differs from orla render" "$work/$name-lv2apply.wav" "$work/$name-cli.wav"
      same "ffmpeg $name with no controls differs from orla render" "$work/$name-ffmpeg.wav" "$work/$name-cli.wav"
      unset -n row
    done
    ;;
  ffmpeg)
    need ffmpeg
    uri=${surround_case[0]}
    # 5.1 with back and with side surrounds: both reach the ports as FL FR FC LFE SL SR.
    for surrounds in back side; do
      "$wav_tool" gen "$work/in-$surrounds.wav" 6 44100 88200 $surrounds || fail gen
      ffmpeg_render "$work/in-$surrounds.wav" "$work/ffmpeg-$surrounds.wav" "$uri" "${surround_case[@]:3}"
      "$wav_tool" plugin "$uri" "$work/in-$surrounds.wav" "$work/library-$surrounds.wav" "${surround_case[@]:3}" \
        || fail library
      same "ffmpeg lv2 ($surrounds) differs from the library's rendering" "$work/ffmpeg-$surrounds.wav" \
        "$work/library-$surrounds.wav"
    done
    ;;
  cli)
    [ -x "$orla_cli" ] || { echo "skipped: no orla command at $orla_cli"; exit 77; }
    need lv2apply
    for c in surround_case stereo_case bass_case seven_case; do
      declare -n row=$c
      uri=${row[0]} channels=${row[1]} rate=${row[2]}
      name=${uri##*:}
      "$wav_tool" gen "$work/$name-in.wav" "$channels" "$rate" "$rate" || fail "gen $name"
      lv2apply_render "$work/$name-in.wav" "$work/$name-lv2apply.wav" "$uri" "${row[@]:3}"
      reference "$uri" "$work/$name-in.wav" "$work/$name-cli.wav" "${row[@]:3}"
      same "lv2apply $name differs from orla render" "$work/$name-lv2apply.wav" "$work/$name-cli.wav"
      unset -n row
    done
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
    same "the installed bundle differs from the library's rendering" "$work/installed.wav" "$work/library.wav"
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
      timeout 5 pw-cli ls Node 2>/dev/null | grep -q 'node.description = "5.1 virtual surround"' \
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
