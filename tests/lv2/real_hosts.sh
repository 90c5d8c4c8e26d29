#!/usr/bin/env bash
# The orla.lv2 bundle in real LV2 hosts.
#   real_hosts.sh CHECK BUNDLE WAV_TOOL ORLA_CLI WORKDIR
# CHECK is one of
#   validate   lv2_validate and lv2info on every plugin print no error and no warning; lv2info lists each
#              plugin's presets
#   lv2apply   files through lv2apply with controls away from their defaults equal the library's rendering
#   fresh      every plugin with no controls, through lv2apply and through ffmpeg's lv2 filter, equals
#              `orla render` with no options (with --output 6ch for six channels out; 7.1 files for the 7.1
#              plugin)
#   ffmpeg     5.1 with back and with side surrounds through ffmpeg's lv2 filter, with controls, equals the
#              library's rendering
#   cli        lv2apply with controls equals `orla render` with the same settings
#   installed  `cmake --install` into a fresh prefix: lv2apply finds the installed bundle there and renders
#              like the library, and the installed orla command runs; `orla pipewire install` into a scratch
#              home writes files a private PipeWire daemon loads without LV2_PATH, and `orla pipewire remove`
#              takes them away again
#   pipewire-refusals  `orla pipewire install` writes nothing and exits with an error when the plugins do not
#              load (a binary cut short included) or PipeWire would load another bundle; `orla pipewire
#              remove` leaves files it did not write and links it did not make, and reports a folder it
#              cannot read
#   pipewire-headphones, pipewire-speakers, pipewire-stereo
#              a private PipeWire daemon with a null sink loads the example of that name on its own; every
#              sink in it carries the example's controls, and a 5.1, 7.1 or stereo file played into it with
#              pw-cat and recorded from the null sink's monitor equals `orla render` of the file with the
#              example's settings
#   pipewire-live    an output gain set with pw-cli while a file plays changes the recording from one frame on
#                    to the rendering at that gain
#   pipewire-broken  with the bundle missing, the daemon starts, runs and answers without the example's sinks
#   pipewire-eq      `orla pipewire install --eq FILE`: the headphone device with the correction chained after
#                    ORLA's node in PipeWire's own biquads; a 5.1 file played into it and recorded equals
#                    `orla render --eq FILE` within 3e-4: PipeWire's sections run in single precision, the
#                    command's in double, which parts them by about 1e-4 below 100 Hz and 3e-7 above 1 kHz
#   pipewire-session  `orla pipewire install` (headphones, and stereo with --target) in a scratch home, a
#              private PipeWire daemon with WirePlumber and two stand-in outputs: with each ORLA device as the
#              default no device plays into an ORLA device, and a file played into one renders once; GStreamer
#              playback with its stereo element and of 5.1 and 7.1 into the devices, mpv playback with the 7.1
#              plugin; a default change during playback moves the output without
#              rendering twice; `orla pipewire set` refuses names and values outside the table and the
#              device's range, changes one device live, and with --persist every device across a restart
#   players    mpv's lavfi filter (5.1 with side and back surrounds, 7.1, with controls) and GStreamer's lv2
#              elements (stereo, bass management) from file to file equal `orla render`; GStreamer's
#              refusal to link the 5.1 and 7.1 to stereo plugins is what it still does
# Every comparison of audio is bit for bit, but for the correction's. Exit status 77 means skipped; the
# checks with WirePlumber and the players fail instead under CI=true when a tool is missing.
set -uo pipefail

check=$1 bundle=$2 wav_tool=$3 orla_cli=$4 work=$5
examples=$(cd "$(dirname "$0")/../../examples/pipewire" && pwd)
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
  # Matches are collected whole: under pipefail a grep -q leaving early could fail the pipe with SIGPIPE.
  local bad
  bad=$(grep -i -E 'error|warning' <<<"$out" | grep -v '^Found 0 errors')
  [ -z "$bad" ] || fail "$what reported an error or a warning"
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

# `orla render` of IN with the plugin's settings (controls as SYMBOL=VALUE); without the command (a build
# with ORLA_BUILD_CLI=OFF), the library through wav_tool, set up as the plugin sets it up.
reference() {  # uri in out controls...
  local uri=$1 in=$2 out=$3; shift 3
  local options
  read -r -a options < <("$wav_tool" cli-args "$uri" "$@")
  if [ ! -x "$orla_cli" ]; then
    echo "reference: the library through wav_tool (no orla command)"
    "$wav_tool" plugin "$uri" "$in" "$out" "$@" || fail "wav_tool plugin $uri"
  elif "$orla_cli" render "$in" "$out" --quiet "${options[@]}"; then
    echo "reference: orla render ${options[*]}"
  else
    fail "orla render ${options[*]} of $in"
  fi
}

# --- a private PipeWire daemon -------------------------------------------------------------------------

# The daemon's runtime folder, short and private: its socket's path must fit the 108 bytes of a Unix
# socket address, which a build folder deep in a tree can pass. Removed when the script ends.
run_dir=""
runtime_dir() {
  [ -n "$run_dir" ] || run_dir=$(mktemp -d "/tmp/orla-pw.XXXXXX") || exit 1
  chmod 700 "$run_dir"
  export XDG_RUNTIME_DIR=$run_dir PIPEWIRE_RUNTIME_DIR=$run_dir
}

pw_prepare() {
  for tool in pipewire pw-cli pw-cat pw-link; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
  done
  system_conf=$(pkg-config --variable=confdatadir libpipewire-0.3 2>/dev/null)
  [ -f "${system_conf:=/usr/share/pipewire}/pipewire.conf" ] || { echo "skipped: no pipewire.conf"; exit 77; }
  runtime_dir
}

# A configuration of the system's pipewire.conf, a null sink that records to its monitor, and the example.
pw_config() {  # dir example
  mkdir -p "$1/pipewire.conf.d"
  cp "$system_conf/pipewire.conf" "$1/"
  cat >"$1/pipewire.conf.d/null-sink.conf" <<'EOF'
context.objects = [
    { factory = adapter
      args = {
          factory.name   = support.null-audio-sink
          node.name      = "orla_test_null"
          media.class    = Audio/Sink
          audio.channels = 2
          audio.position = [ FL FR ]
          object.linger  = true
      }
    }
]
EOF
  [ -z "$2" ] || cp "$2" "$1/pipewire.conf.d/"
}

# Starts the daemon (on the configuration in $1, or the user's when empty) and waits until it answers.
pw_start() {  # config-dir log
  local -a env=()
  [ -n "$1" ] && env+=(PIPEWIRE_CONFIG_DIR="$1")
  [ -n "${ORLA_HOST_PRELOAD:-}" ] && env+=(LD_PRELOAD="$ORLA_HOST_PRELOAD" ASAN_OPTIONS=detect_leaks=0)
  env "${env[@]}" pipewire >"$2" 2>&1 &
  daemon=$!
  for _ in $(seq 100); do
    timeout 2 pw-cli info 0 >/dev/null 2>&1 && return 0
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.1
  done
  fail "the PipeWire daemon did not start"
  cat "$2"
  return 1
}

daemon=""
pw_stop() {
  [ -n "$daemon" ] || return 0
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  daemon=""
}

node_id() {  # node.name
  timeout 5 pw-cli ls Node 2>/dev/null |
    awk -v want="node.name = \"$1\"" '/^\tid /{id=$2} index($0, want) {print id}' | tr -d ,
}

wait_node() {  # node.name
  for _ in $(seq 100); do
    [ -n "$(node_id "$1")" ] && return 0
    sleep 0.05
  done
  fail "no node $1"
  return 1
}

# The ports a session manager would give an audio node: planar floats at 48 kHz, one port per position.
port_config() {  # node direction monitor positions...
  local node=$1 direction=$2 monitor=$3; shift 3
  local positions
  positions=$(printf '"%s", ' "$@")
  timeout 5 pw-cli set-param "$node" PortConfig "{ \"direction\": \"$direction\", \"mode\": \"dsp\",
    \"monitor\": $monitor, \"format\": { \"mediaType\": \"audio\", \"mediaSubtype\": \"raw\",
    \"format\": \"F32P\", \"rate\": 48000, \"channels\": $#, \"position\": [ ${positions%, } ] } }" >/dev/null ||
    fail "PortConfig of $node"
}

link() {  # from-port to-port, waiting for both to appear
  for _ in $(seq 100); do
    pw-link "$1" "$2" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "cannot link $1 to $2"
  return 1
}

# Plays FILE into SINK with pw-cat and records the null sink's monitor into CAPTURE, linking by hand as a
# session manager would. With SET, runs that pw-cli Props change on the sink while the file plays.
play_and_record() {  # sink file capture set positions...
  local sink=$1 file=$2 capture=$3 set=$4; shift 4
  port_config "$sink" Input false "$@"
  port_config "$sink.output" Output false FL FR
  pw-record -P '{ node.name = orla_test_record }' --format f32 --channels 2 --rate 48000 "$capture" \
    2>"$capture.log" &
  local recorder=$!
  pw-cat -p -P '{ node.name = orla_test_play }' "$file" 2>"$file.log" &
  local player=$!
  wait_node orla_test_record && port_config orla_test_record Input false FL FR
  wait_node orla_test_play && port_config orla_test_play Output false "$@"
  for c in FL FR; do
    link "$sink.output:output_$c" "orla_test_null:playback_$c"
    link "orla_test_null:monitor_$c" "orla_test_record:input_$c"
  done
  for c in "$@"; do link "orla_test_play:output_$c" "$sink:playback_$c"; done
  if [ -n "$set" ]; then
    sleep 1.2
    timeout 5 pw-cli set-param "$(node_id "$sink")" Props "$set" >/dev/null || fail "pw-cli set-param $set"
  fi
  for _ in $(seq 300); do
    kill -0 $player 2>/dev/null || break
    sleep 0.05
  done
  kill $player 2>/dev/null && fail "pw-cat did not finish playing $file"
  wait $player
  sleep 0.3  # the last quantum reaches the monitor
  kill -INT $recorder
  wait $recorder
  # The sink's tail must not reach the next recording.
  for c in FL FR; do pw-link -d "$sink.output:output_$c" "orla_test_null:playback_$c" 2>/dev/null; done
}

# --- a private PipeWire daemon with WirePlumber, as a desktop runs them --------------------------------

# Skipped with the reason where a tool is missing; under CI=true that fails instead.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $* (CI=true: every tool of the test must be there; scripts/setup.sh all installs them)" >&2
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

# A scratch home whose PipeWire configuration has three stand-in output devices, orla_test_a (the highest
# priority), orla_test_b and orla_test_c (only players play into it), and whose WirePlumber watches no
# hardware; a bus of its own.
session_prepare() {
  for tool in pipewire wireplumber wpctl pw-cat pw-record pw-link pw-dump pw-cli pw-metadata; do
    command -v "$tool" >/dev/null || skip "no $tool (Debian: pipewire-bin, wireplumber)"
  done
  runtime_dir
  home=$work/home
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_STATE_HOME=$home/.local/state XDG_DATA_HOME=$home/.local/share
  mkdir -p "$home/.config/pipewire/pipewire.conf.d" "$home/.config/wireplumber/main.lua.d" \
    "$home/.config/wireplumber/bluetooth.lua.d"
  local sinks="" n priority=1100
  for n in a b c; do  # c: only the players play into it
    priority=$((priority - 100))
    sinks+="    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = \"orla_test_$n\" media.class = Audio/Sink
               audio.channels = 2 audio.position = [ FL FR ] priority.session = $priority object.linger = true
               monitor.channel-volumes = false } }
"
  done
  printf 'context.objects = [\n%s]\n' "$sinks" >"$home/.config/pipewire/pipewire.conf.d/test-outputs.conf"
  printf 'alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n' \
    >"$home/.config/wireplumber/main.lua.d/51-test-no-hardware.lua"
  echo 'bluez_monitor.enabled = false' >"$home/.config/wireplumber/bluetooth.lua.d/51-test-no-hardware.lua"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  if command -v dbus-daemon >/dev/null; then
    dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile >"$work/dbus.log" 2>&1 &
    bus=$!
  fi
}

# A row that needs a player runs where it is installed; under CI=true its absence fails.
have_row() {  # tool what
  command -v "$1" >/dev/null && return 0
  [ "${CI:-}" = true ] && { fail "no $1 for the $2 row (CI=true)"; return 1; }
  echo "skipped the $2 row: no $1"
  return 1
}

session=""
pulse=""
bus=""
session_stop() {
  local p
  for p in "$pulse" "$session"; do
    [ -n "$p" ] || continue
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  session="" pulse=""
  pw_stop
}
stop_all() {
  session_stop
  [ -z "$bus" ] || { kill "$bus" 2>/dev/null; wait "$bus" 2>/dev/null; bus=""; }
  [ -z "$run_dir" ] || rm -rf "$run_dir"
}
trap stop_all EXIT

# The daemon on the scratch home's configuration, and WirePlumber once the daemon answers.
session_start() {
  pw_start "" "$work/pipewire-session.log" || return 1
  wireplumber >"$work/wireplumber.log" 2>&1 &
  session=$!
  if command -v pipewire-pulse >/dev/null; then  # PulseAudio clients (GStreamer's pulsesink)
    pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
    pulse=$!
  fi
  for _ in $(seq 100); do
    [ -n "$(plays_into orla_surround51_headphones.output)" ] && return 0
    kill -0 "$session" 2>/dev/null || break
    sleep 0.1
  done
  fail "WirePlumber linked nothing"
  cat "$work/wireplumber.log"
  return 1
}

# The nodes an output node's FL port is linked to.
plays_into() {  # node.name
  pw-link -l 2>/dev/null | awk -v port="$1:output_FL" '
    /^[^ ]/ { current = $0 }
    current == port && /\|->/ { split($2, p, ":"); print p[1] }' | sort -u | tr '\n' ' ' | sed 's/ $//'
}

wait_linked() {  # node.name target
  for _ in $(seq 50); do
    [ "$(plays_into "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# Makes a node the default output as a user does, and waits until WirePlumber has taken it.
set_default() {  # node.name
  timeout 5 wpctl set-default "$(node_id "$1")" || fail "wpctl set-default $1"
  for _ in $(seq 50); do
    timeout 5 pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q "\"name\":\"$1\"" && break
    sleep 0.05
  done
  sleep 0.3  # WirePlumber's relinking after the change
}

# Records a sink's monitor once nothing plays into it (a device's tail from an earlier row has died away);
# the recorder stays where it is whatever the default does.
record() {  # file sink
  for _ in $(seq 20); do
    timeout -s INT 0.3 pw-record -P '{ stream.capture.sink = true node.dont-reconnect = true }' --target "$2" \
      --format f32 --channels 2 --rate 48000 "$work/quiet.wav" 2>/dev/null
    "$wav_tool" silent "$work/quiet.wav" && break
  done
  pw-record -P '{ stream.capture.sink = true node.dont-reconnect = true }' --target "$2" --format f32 \
    --channels 2 --rate 48000 "$1" 2>"$1.log" &
  recorder=$!
}

# Plays FILE into TARGET (the default when empty) and records MONITOR into CAPTURE.
session_play() {  # target file capture monitor
  record "$3" "$4"
  local rec=$recorder
  sleep 0.3
  local -a to=()
  [ -n "$1" ] && to=(--target "$1")
  pw-cat -p -P '{ node.dont-reconnect = true }' "${to[@]}" "$2" 2>"$2.log" || fail "pw-cat $2"
  sleep 0.3  # the last quantum reaches the monitor
  kill -INT $rec
  wait $rec
}

# A file played into SINK (recorded from orla_test_a) equals `orla render` with the controls, bit for bit;
# up to three takes, as a machine under load can miss a cycle (an xrun) and drop audio.
session_check_render() {  # sink channels uri name controls...
  local sink=$1 channels=$2 uri=$3 name=$4; shift 4
  sink_file "$work/$name-in.wav" "$channels"
  reference "$uri" "$work/$name-in.wav" "$work/$name-render.wav" "$@"
  for take in 1 2 3; do
    session_play "$sink" "$work/$name-in.wav" "$work/$name-capture.wav" orla_test_a
    "$wav_tool" capture "$work/$name-render.wav" "$work/$name-capture.wav" $tail && return 0
    [ $take -lt 3 ] && echo "another take"
  done
  fail "$sink ($name) does not render as orla render $*"
}

# Sinks of the examples: node name, example, plugin, input channels and positions, and the example's
# controls.
sinks_headphones=(
  "orla_surround51_headphones urn:orla:surround-to-stereo FL,FR,FC,LFE,SL,SR output=1 limit=1"
  "orla_surround71_headphones urn:orla:7.1-to-stereo FL,FR,FC,LFE,RL,RR,SL,SR output=1 limit=1")
sinks_speakers=(
  "orla_surround51_speakers urn:orla:surround-to-stereo FL,FR,FC,LFE,SL,SR output=0 limit=1"
  "orla_surround71_speakers urn:orla:7.1-to-stereo FL,FR,FC,LFE,RL,RR,SL,SR output=0 limit=1")
sinks_stereo=(
  "orla_stereo_headphones urn:orla:stereo FL,FR output=1 spatial_mode=1 limit=1")

# A test file for a sink: 0.75 s of sound after 0.25 s of silence and before 0.2 s of it. A sink runs on
# silence before the player's first buffer arrives; the silence at the start brings the rendering to the same
# state (the bass enhancer's level servo settles within about a thousand frames of silence) whatever the
# sink ran before, so the recording can equal the rendering bit for bit. pw-cat drops the last part of a
# quantum at the end of the file: the silence at the end is not compared.
lead=12000 tail=9600
sink_file() {  # file channels [scale]
  local side=""
  [ "$2" = 6 ] && side=side
  "$wav_tool" gen "$1" "$2" 48000 36000 $side lead=$lead tail=$tail "scale=${3:-1}" || fail "gen $1"
}

# The sink carries the example's controls: limit and output as the example sets them.
check_controls() {  # sink controls...
  local sink=$1 props; shift
  props=$(timeout 5 pw-cli enum-params "$(node_id "$sink")" Props 2>&1)
  local value
  for c in "$@"; do
    value=$(grep -A1 "\"orla:${c%%=*}\"" <<<"$props")
    grep -q "Float ${c#*=}\.0" <<<"$value" || fail "$sink has no orla:$c"
  done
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
      presets=$(sed -n '/Presets:/,/^$/p' <<<"$last_out")
      grep -q 'Late night' <<<"$presets" || fail "lv2info lists no presets of $uri"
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
    [ -x "$orla_cli" ] || { [ $failures -eq 0 ] && echo "installed: passed without the orla command"; exit $((failures > 0)); }
    clean_run "installed orla" host "$prefix/bin/orla" params

    # orla pipewire install into a scratch home: the installed command finds the bundle beside itself, the
    # build's command takes --prefix. Neither the files nor the daemon rely on LV2_PATH.
    unset LV2_PATH
    home=$work/home
    mkdir -p "$home"
    conf_d=$home/.config/pipewire/pipewire.conf.d
    clean_run "orla pipewire install" env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
      "$prefix/bin/orla" pipewire install --headphones
    grep -q 'systemctl --user restart pipewire' <<<"$last_out" || fail "install names no restart command"
    clean_run "orla pipewire install --stereo --prefix" env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
      "$orla_cli" pipewire install --stereo --prefix "$prefix"
    for f in orla-headphones.conf orla-stereo-headphones.conf; do
      [ -f "$conf_d/$f" ] || fail "install wrote no $conf_d/$f"
    done
    [ "$(readlink -f "$home/.lv2/orla.lv2")" = "$(readlink -f "$prefix/lib/lv2/orla.lv2")" ] ||
      fail "PipeWire's plugin path does not lead to the installed bundle"
    pw_prepare
    export HOME=$home XDG_CONFIG_HOME=$home/.config  # the daemon reads the scratch home's configuration
    if pw_start "" "$work/pipewire-installed.log"; then
      for sink in orla_surround51_headphones orla_surround71_headphones orla_stereo_headphones; do
        wait_node "$sink" && check_controls "$sink" limit=1 && echo "the daemon made $sink"
      done
    fi
    pw_stop
    # Without a daemon: set fails and says why, set --persist writes the file alone.
    out=$("$orla_cli" pipewire set surround-level 70 2>&1) && fail "set succeeded without a daemon"
    grep -q "is not loaded" <<<"$out" || fail "set without a daemon does not say why: $out"
    clean_run "orla pipewire set --persist" "$orla_cli" pipewire set surround-level 70 --persist \
      --device orla_surround51_headphones
    [ "$(grep -c '"surround_level" = 70' "$conf_d/orla-headphones.conf")" = 1 ] ||
      fail "--persist did not write surround_level 70 for the 5.1 device alone"
    # An install from another prefix moves the link: every installed file's header names that bundle, and
    # the other files keep what they hold.
    cp -a "$prefix" "$work/prefix2" || fail "copy of the prefix"
    clean_run "orla pipewire install --prefix (another)" "$orla_cli" pipewire install --stereo --prefix "$work/prefix2"
    other=$(readlink -f "$work/prefix2/lib/lv2/orla.lv2")
    [ "$(readlink -f "$home/.lv2/orla.lv2")" = "$other" ] || fail "the link does not lead to the other prefix"
    for f in orla-headphones.conf orla-stereo-headphones.conf; do
      grep -qx "# orla.lv2 bundle: $other" "$conf_d/$f" || fail "$f does not name the bundle it loads from now"
    done
    grep -q '"surround_level" = 70' "$conf_d/orla-headphones.conf" || fail "the new install lost a persisted value"
    clean_run "orla pipewire remove" "$orla_cli" pipewire remove
    ls "$conf_d"/orla-* 2>/dev/null && fail "remove left files behind"
    [ -e "$home/.lv2/orla.lv2" ] || [ -L "$home/.lv2/orla.lv2" ] && fail "remove left the plugin link behind"
    # The scratch home was empty: every folder in it is one install made, and remove takes them away.
    left=$(find "$home" -mindepth 1 -type d -empty)
    [ -z "$left" ] || fail "remove left empty folders it made: $left"
    pw_start "" "$work/pipewire-removed.log" &&
      [ -n "$(node_id orla_stereo_headphones)" ] && fail "a sink is still there after remove"
    pw_stop
    ;;
  pipewire-refusals)
    [ -x "$orla_cli" ] || { echo "skipped: no orla command at $orla_cli"; exit 77; }
    unset LV2_PATH
    # Prefixes: one without a bundle, one whose plugin binary is broken, one whose binary is cut short (it
    # maps past its end, and whoever loads it dies by SIGBUS: the check runs in a child process).
    mkdir -p "$work/empty/lib/lv2" "$work/broken/lib/lv2" "$work/truncated/lib/lv2"
    cp -r "$bundle" "$work/broken/lib/lv2/orla.lv2" && echo broken >"$work/broken/lib/lv2/orla.lv2/orla_lv2.so"
    cp -r "$bundle" "$work/truncated/lib/lv2/orla.lv2" &&
      head -c 20000 "$bundle/orla_lv2.so" >"$work/truncated/lib/lv2/orla.lv2/orla_lv2.so"
    # Corrections PipeWire could not run as written (a shelf whose Q would be NaN, a high-pass that would
    # silence a 48 kHz device): refused as orla render refuses them.
    printf 'Filter 1: ON LSC 24dB Fc 100 Hz Gain 30 dB\n' >"$work/steep.txt"
    printf 'Filter 1: ON HP Fc 30000 Hz\n' >"$work/high-pass.txt"
    # Cases: what is in the scratch home first, the install arguments, what the error names.
    n=0
    cases=(
      "none|--eq $work/steep.txt|steep.txt:1: the shelf's slope is too steep"
      "none|--eq $work/high-pass.txt|high-pass.txt:1: a high-pass at"
      "none|--prefix $work/empty|no orla.lv2 bundle"
      "none|--stereo --prefix $work/broken|does not load"
      "own-bundle|--headphones|is an orla.lv2 bundle of its own"
      "none|--speakers --stereo|excludes"
      "none|--prefix $work/truncated|killed the check by signal\\|does not load")
    for row in "${cases[@]}"; do
      IFS='|' read -r before arguments message <<<"$row"
      home=$work/home-$((++n))
      mkdir -p "$home"
      [ "$before" = own-bundle ] && mkdir -p "$home/.lv2/orla.lv2" && touch "$home/.lv2/orla.lv2/manifest.ttl"
      # shellcheck disable=SC2086
      out=$(HOME=$home XDG_CONFIG_HOME=$home/.config "$orla_cli" pipewire install $arguments 2>&1)
      rc=$?
      printf '%s\n' "$out"
      [ $rc -ne 0 ] || fail "install $arguments succeeded"
      [ $rc -lt 128 ] || fail "install $arguments died with exit status $rc"
      grep -q "$message" <<<"$out" || fail "install $arguments does not say \"$message\""
      ls "$home/.config/pipewire/pipewire.conf.d/"orla-* 2>/dev/null && fail "install $arguments wrote a file"
      [ -L "$home/.lv2/orla.lv2" ] && fail "install $arguments made a link"
    done
    # remove takes away only what install wrote.
    home=$work/home-remove
    conf_d=$home/.config/pipewire/pipewire.conf.d
    mkdir -p "$conf_d" "$home/.lv2"
    echo "# my own sink" >"$conf_d/orla-mine.conf"
    mkdir -p "$work/other.lv2" && echo '@prefix lv2: <http://lv2plug.in/ns/lv2core#> .' >"$work/other.lv2/manifest.ttl"
    ln -s "$work/other.lv2" "$home/.lv2/other.lv2"
    clean_run "orla pipewire install" env HOME="$home" XDG_CONFIG_HOME="$home/.config" "$orla_cli" pipewire install
    clean_run "orla pipewire remove" env HOME="$home" XDG_CONFIG_HOME="$home/.config" "$orla_cli" pipewire remove
    [ -f "$conf_d/orla-mine.conf" ] || fail "remove took a file install did not write"
    [ -L "$home/.lv2/other.lv2" ] || fail "remove took a link install did not make"
    [ -e "$conf_d/orla-headphones.conf" ] && fail "remove left orla-headphones.conf"
    # remove reports a folder it cannot read instead of finding nothing there, and takes a link named on a
    # marker line only where it is the one install makes, leading to an ORLA bundle. Cases: the setup,
    # remove's exit status, what it says, what must be left.
    marker='# Written by `orla pipewire install`; `orla pipewire remove` takes it away again.'
    n=0
    cases=(
      "unreadable|1|cannot read the folder|conf"
      "foreign-link|0|left .*other.lv2|link"
      "own-name-foreign-bundle|0|left .*orla.lv2|link")
    for row in "${cases[@]}"; do
      IFS='|' read -r setup status message kept <<<"$row"
      home=$work/remove-$((++n))
      conf_d=$home/.config/pipewire/pipewire.conf.d
      mkdir -p "$home/.config/pipewire" "$home/.lv2"
      case $setup in
        unreadable) echo "not a folder" >"$conf_d"; left=$conf_d ;;
        foreign-link)
          mkdir -p "$conf_d" && ln -s "$work/other.lv2" "$home/.lv2/other.lv2" && left=$home/.lv2/other.lv2
          printf '%s\n# Linked for PipeWire as: %s\n#\n' "$marker" "$left" >"$conf_d/orla-headphones.conf" ;;
        own-name-foreign-bundle)
          mkdir -p "$conf_d" && ln -s "$work/other.lv2" "$home/.lv2/orla.lv2" && left=$home/.lv2/orla.lv2
          printf '%s\n# orla.lv2 bundle: %s\n# Linked for PipeWire as: %s\n#\n' "$marker" "$bundle" "$left" \
            >"$conf_d/orla-headphones.conf" ;;
      esac
      out=$(HOME=$home XDG_CONFIG_HOME=$home/.config "$orla_cli" pipewire remove 2>&1)
      rc=$?
      printf '%s\n' "$out"
      [ "$rc" = "$status" ] || fail "remove ($setup) exited $rc, not $status"
      grep -q "$message" <<<"$out" || fail "remove ($setup) does not say \"$message\""
      [ -e "$left" ] || fail "remove ($setup) took $left"
      [ "$kept" = link ] && [ -e "$conf_d/orla-headphones.conf" ] && fail "remove ($setup) left its own file"
    done
    ;;
  pipewire-headphones|pipewire-speakers|pipewire-stereo)
    pw_prepare
    name=${check#pipewire-}
    example=$examples/orla-$name.conf
    [ "$name" = stereo ] && example=$examples/orla-stereo-headphones.conf
    [ -f "$example" ] || fail "no example $example"
    grep -q 'flags = \[ nofail \]' "$example" || fail "$example does not mark its modules nofail"
    pw_config "$work/conf" "$example"
    declare -n sinks=sinks_$name
    pw_start "$work/conf" "$work/pipewire.log" || exit 1
    port_config orla_test_null Input true FL FR
    for row in "${sinks[@]}"; do
      read -r sink uri positions controls <<<"$row"
      read -r -a controls <<<"$controls"
      IFS=, read -r -a positions <<<"$positions"
      wait_node "$sink" || continue
      check_controls "$sink" "${controls[@]}"
      sink_file "$work/$sink-in.wav" ${#positions[@]}
      reference "$uri" "$work/$sink-in.wav" "$work/$sink-render.wav" "${controls[@]}"
      # A second take where the first differs: a machine under load can miss a cycle (an xrun) and drop
      # audio, which a fault of ours would not do twice alike.
      for take in 1 2; do
        play_and_record "$sink" "$work/$sink-in.wav" "$work/$sink-capture.wav" "" "${positions[@]}"
        "$wav_tool" capture "$work/$sink-render.wav" "$work/$sink-capture.wav" $tail && break
        [ $take = 1 ] && echo "$sink: the recording differs; a second take" ||
          fail "$sink: the recording differs from the rendering"
      done
    done
    unset -n sinks
    pw_stop
    grep -E '\[E\].*(filter-chain|lv2|orla)' "$work/pipewire.log" && fail "PipeWire reported errors"
    [ $failures -eq 0 ] || cat "$work/pipewire.log"
    ;;
  pipewire-live)
    pw_prepare
    pw_config "$work/conf" "$examples/orla-headphones.conf"
    pw_start "$work/conf" "$work/pipewire.log" || exit 1
    port_config orla_test_null Input true FL FR
    sink=orla_surround51_headphones
    wait_node $sink || exit 1
    # Quiet enough that the safety limiter never acts: the recording is the rendering, then from one frame
    # on the rendering with the library's output gain at -12 dB.
    "$wav_tool" gen "$work/in.wav" 6 48000 144000 side lead=$lead tail=$tail scale=0.2 || fail gen
    reference urn:orla:surround-to-stereo "$work/in.wav" "$work/render.wav" output=1 limit=1
    for take in 1 2; do  # a second take where a cycle was missed under load, as above
      play_and_record $sink "$work/in.wav" "$work/capture.wav" '{ params = [ "orla:output_gain" -12 ] }' \
        FL FR FC LFE SL SR
      "$wav_tool" capture "$work/render.wav" "$work/capture.wav" $tail -12 && break
      if [ $take = 1 ]; then
        echo "the recording differs; a second take"
        timeout 5 pw-cli set-param "$(node_id $sink)" Props '{ params = [ "orla:output_gain" 0 ] }' >/dev/null
      else
        fail "the recording does not change to the rendering at -12 dB"
      fi
    done
    pw_stop
    ;;
  pipewire-eq)
    [ -x "$orla_cli" ] || { echo "skipped: no orla command at $orla_cli"; exit 77; }
    pw_prepare
    # Every kind PipeWire runs exactly: the shelves at a slope of 1, the only one PipeWire's shelves have.
    cat >"$work/eq.txt" <<'EOF'
Preamp: -6.2 dB
Filter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.7071
Filter 2: ON PK Fc 3000 Hz Gain -4 dB Q 2
Filter 3: ON HS Fc 10000 Hz Gain 3 dB
Filter 4: ON NO Fc 1000 Hz Q 4
Filter 5: ON HP Fc 30 Hz
Filter 6: ON LPQ Fc 18000 Hz Q 1.2
Filter 7: OFF PK Fc 1000 Hz Gain 12 dB Q 1
EOF
    home=$work/home
    mkdir -p "$home"
    clean_run "orla pipewire install --eq" env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
      "$orla_cli" pipewire install --headphones --eq "$work/eq.txt"
    pw_config "$work/conf" "$home/.config/pipewire/pipewire.conf.d/orla-headphones.conf"
    pw_start "$work/conf" "$work/pipewire.log" || exit 1
    port_config orla_test_null Input true FL FR
    sink=orla_surround51_headphones
    wait_node $sink || exit 1
    # Quiet enough that the plugin's safety limiter (before the correction there, after it in the command)
    # never acts.
    "$wav_tool" gen "$work/in.wav" 6 48000 96000 side lead=$lead tail=$tail scale=0.2 || fail gen
    "$orla_cli" render "$work/in.wav" "$work/render.wav" --quiet --output headphones --limit --eq "$work/eq.txt" ||
      fail "orla render --eq"
    for take in 1 2; do  # a second take where a cycle was missed under load, as above
      play_and_record $sink "$work/in.wav" "$work/capture.wav" "" FL FR FC LFE SL SR
      "$wav_tool" capture "$work/render.wav" "$work/capture.wav" $tail near=3e-4 && break
      [ $take = 1 ] && echo "the recording differs; a second take" ||
        fail "the corrected recording differs from orla render --eq"
    done
    pw_stop
    grep -E '\[E\].*(filter-chain|lv2|orla|builtin)' "$work/pipewire.log" && fail "PipeWire reported errors"
    ;;
  pipewire-broken)
    pw_prepare
    mkdir -p "$work/empty-lv2"
    export LV2_PATH=$work/empty-lv2  # the bundle is not where PipeWire looks
    pw_config "$work/conf" "$examples/orla-headphones.conf"
    pw_start "$work/conf" "$work/pipewire.log" || exit 1
    sleep 0.5
    kill -0 "$daemon" 2>/dev/null || fail "the daemon stopped"
    timeout 5 pw-cli info 0 >/dev/null 2>&1 || fail "the daemon does not answer"
    [ -n "$(node_id orla_test_null)" ] || fail "the daemon's own sink is gone"
    [ -n "$(node_id orla_surround51_headphones)" ] && fail "a sink appeared without its plugin"
    grep -q "can't load plugin urn:orla:surround-to-stereo" "$work/pipewire.log" ||
      fail "PipeWire did not try to load the plugin"
    pw_stop
    ;;
  pipewire-session)
    [ -x "$orla_cli" ] || { echo "skipped: no orla command at $orla_cli"; exit 77; }
    session_prepare
    unset LV2_PATH
    orla() { "$orla_cli" "$@"; }
    clean_run "orla pipewire install" orla pipewire install
    clean_run "orla pipewire install --stereo --target" orla pipewire install --stereo --target orla_test_b
    session_start || exit 1
    orla_nodes="orla_surround51_headphones orla_surround71_headphones orla_stereo_headphones"
    for n in $orla_nodes; do wait_node "$n" || exit 1; done

    # Each ORLA device as the default in turn: no device's output goes into an ORLA device (the 5.1 and 7.1
    # devices play into the highest-priority other output, the stereo device into the one named at
    # install), and a file played into another ORLA device is rendered once, as `orla render` renders it.
    for row in "orla_surround51_headphones orla_surround71_headphones 8 urn:orla:7.1-to-stereo" \
               "orla_surround71_headphones orla_surround51_headphones 6 urn:orla:surround-to-stereo" \
               "orla_stereo_headphones orla_surround51_headphones 6 urn:orla:surround-to-stereo"; do
      read -r default sink channels uri <<<"$row"
      set_default "$default"
      for n in $orla_nodes; do
        want=orla_test_a
        [ "$n" = orla_stereo_headphones ] && want=orla_test_b
        wait_linked "$n.output" "$want" || fail "with $default as the default, $n plays into $(plays_into "$n.output")"
      done
      session_check_render "$sink" "$channels" "$uri" "default-${default#orla_}" output=1 limit=1
    done

    # Players through PipeWire: GStreamer playing through pulsesink (what autoaudiosink picks; PipeWire
    # 0.3.65's pipewiresink labels surround channels out of order and drops audio under load) a stereo file
    # through its urn-orla-stereo element into an ordinary output, and 5.1 and 7.1 files into the ORLA
    # devices; and mpv a 7.1 file with the 7.1 plugin in its lavfi filter into an ordinary output (with a
    # 200 ms buffer: its 20 ms default runs dry on a loaded machine). Each recorded bit for bit.
    if have_row gst-launch-1.0 "GStreamer playback" && have_row mpv "mpv playback" &&
       have_row pipewire-pulse "GStreamer surround playback"; then
      export GST_REGISTRY=$work/gst-registry.bin
      mkdir -p "$work/lv2" && ln -sfn "$bundle" "$work/lv2/orla.lv2"
      sink_file "$work/gst-play-in.wav" 2
      reference urn:orla:stereo "$work/gst-play-in.wav" "$work/gst-play-render.wav"
      sink_file "$work/mpv-play-in.wav" 8
      reference urn:orla:7.1-to-stereo "$work/mpv-play-in.wav" "$work/mpv-play-render.wav"
      for take in 1 2 3; do
        record "$work/gst-play-capture.wav" orla_test_c
        rec=$recorder
        sleep 0.3
        LV2_PATH=$work/lv2 host gst-launch-1.0 -q filesrc location="$work/gst-play-in.wav" ! wavparse ! audioconvert ! \
          urn-orla-stereo processing=true bass=true spatial=true ! pulsesink device=orla_test_c \
          >"$work/gst-play.log" 2>&1 || fail "gst-launch-1.0 playback"
        sleep 0.3
        kill -INT $rec
        wait $rec
        "$wav_tool" capture "$work/gst-play-render.wav" "$work/gst-play-capture.wav" $tail && break
        [ $take -lt 3 ] && echo "another take" || fail "GStreamer playback through urn-orla-stereo differs from orla render"
      done
      for row in "6 orla_surround51_headphones urn:orla:surround-to-stereo pulsesink device=orla_surround51_headphones" \
                 "8 orla_surround71_headphones urn:orla:7.1-to-stereo autoaudiosink"; do
        read -r channels sink uri element property <<<"$row"
        [ "$element" = autoaudiosink ] && set_default "$sink"
        sink_file "$work/gst-$channels-in.wav" "$channels"
        reference "$uri" "$work/gst-$channels-in.wav" "$work/gst-$channels-render.wav" output=1 limit=1
        for take in 1 2 3; do
          record "$work/gst-$channels-capture.wav" orla_test_a
          rec=$recorder
          sleep 0.3
          gst-launch-1.0 -q filesrc location="$work/gst-$channels-in.wav" ! wavparse ! audioconvert ! $element \
            $property >"$work/gst-$channels.log" 2>&1 || fail "gst-launch-1.0 $element"
          sleep 0.3
          kill -INT $rec
          wait $rec
          "$wav_tool" capture "$work/gst-$channels-render.wav" "$work/gst-$channels-capture.wav" $tail && break
          [ $take -lt 3 ] && echo "another take" || fail "GStreamer's $element into $sink differs from orla render"
        done
      done
      set_default orla_test_a
      for take in 1 2 3; do
        record "$work/mpv-play-capture.wav" orla_test_c
        rec=$recorder
        sleep 0.3
        LV2_PATH=$work/lv2 host mpv --no-config --really-quiet --vo=null --ao=pipewire --audio-device=pipewire/orla_test_c \
          --pipewire-buffer=200 \
          --audio-channels=stereo '--af=lavfi=[lv2=p=urn\\:orla\\:7.1-to-stereo,aformat=channel_layouts=stereo]' \
          "$work/mpv-play-in.wav" >"$work/mpv-play.log" 2>&1 || fail "mpv playback"
        sleep 0.3
        kill -INT $rec
        wait $rec
        "$wav_tool" capture "$work/mpv-play-render.wav" "$work/mpv-play-capture.wav" $tail && break
        [ $take -lt 3 ] && echo "another take" || fail "mpv playback with the 7.1 plugin differs from orla render"
      done
    fi

    # The default output device changes during playback, to an ORLA device first and then to another
    # output: the 7.1 device stays off ORLA devices and moves; each output holds a run of the rendering.
    set_default orla_test_a
    wait_linked orla_surround71_headphones.output orla_test_a || fail "the 7.1 device does not go back to orla_test_a"
    "$wav_tool" gen "$work/move-in.wav" 8 48000 96000 lead=$lead tail=$tail || fail gen
    reference urn:orla:7.1-to-stereo "$work/move-in.wav" "$work/move-render.wav" output=1 limit=1
    for take in 1 2 3; do
      record "$work/move-a.wav" orla_test_a; recorder_a=$recorder
      record "$work/move-b.wav" orla_test_b; recorder_b=$recorder
      sleep 0.3
      pw-cat -p -P '{ node.dont-reconnect = true }' --target orla_surround71_headphones "$work/move-in.wav" \
        2>"$work/move.log" & player=$!
      sleep 0.8
      set_default orla_surround51_headphones
      sleep 0.2
      [ "$(plays_into orla_surround71_headphones.output)" = orla_test_a ] ||
        fail "the 7.1 device moved to $(plays_into orla_surround71_headphones.output)"
      set_default orla_test_b
      wait $player
      sleep 0.3
      kill -INT $recorder_a $recorder_b
      wait $recorder_a $recorder_b
      "$wav_tool" pieces "$work/move-render.wav" $tail "$work/move-a.wav" "$work/move-b.wav" && break
      [ $take -lt 3 ] && { echo "another take"; set_default orla_test_a; wait_linked orla_surround71_headphones.output orla_test_a; } ||
        fail "the 7.1 device does not render once across the move"
    done
    set_default orla_test_a

    # orla pipewire set: by option names and ranges, live on one device, and with --persist on all of them
    # across a restart.
    for row in "no-such 1|2|no control no-such" "output 6ch|2|takes output speakers|headphones" \
               "surround-level 101|2|percent 0..100" "spatial-space 10 --device orla_surround51_headphones|2|has no control" \
               "limit on --device nothing|1|no installed ORLA device nothing"; do
      IFS='|' read -r arguments code message <<<"$row"
      # shellcheck disable=SC2086
      out=$(orla pipewire set $arguments 2>&1); rc=$?
      [ $rc = "$code" ] || fail "set $arguments exited with $rc, not $code: $out"
      grep -q -- "$message" <<<"$out" || fail "set $arguments does not say \"$message\": $out"
    done
    clean_run "orla pipewire set surround-level" orla pipewire set surround-level 85 --device orla_surround51_headphones
    clean_run "orla pipewire status" orla pipewire status
    status=$last_out
    grep -A2 '^  orla_surround51_headphones' <<<"$status" | grep -q 'surround-level 85' || fail "status shows no surround-level 85"
    grep -A2 '^  orla_surround71_headphones' <<<"$status" | grep -q 'surround-level 60' || fail "set changed the 7.1 device too"
    grep -A1 '^  orla_stereo_headphones' <<<"$status" | grep -q 'plays into orla_test_b' || fail "status: the stereo device plays elsewhere"
    session_check_render orla_surround51_headphones 6 urn:orla:surround-to-stereo live output=1 limit=1 surround_level=85
    clean_run "orla pipewire set --persist" orla pipewire set output-gain -4 --persist
    grep -q '"output_gain" = -4' "$home/.config/pipewire/pipewire.conf.d/orla-headphones.conf" ||
      fail "--persist wrote no output_gain into orla-headphones.conf"
    session_stop
    session_start || exit 1
    for n in $orla_nodes; do wait_node "$n" || exit 1; done
    clean_run "orla pipewire status" orla pipewire status
    [ "$(grep -c 'output-gain -4,' <<<"$last_out")" = 3 ] || fail "after the restart not every device has output-gain -4"
    grep -q 'surround-level 85' <<<"$last_out" && fail "a live value without --persist outlived the restart"
    session_check_render orla_surround71_headphones 8 urn:orla:7.1-to-stereo persisted output=1 limit=1 output_gain=-4
    session_stop
    ;;
  players)
    [ -x "$orla_cli" ] || skip "no orla command at $orla_cli"
    for tool in mpv gst-launch-1.0 gst-inspect-1.0; do
      command -v "$tool" >/dev/null || skip "no $tool (Debian: mpv, gstreamer1.0-tools)"
    done
    # GStreamer scans LV2_PATH into a registry of the test's own.
    export GST_REGISTRY=$work/gst-registry.bin
    for element in lv2 wavparse wavenc audioconvert; do
      host gst-inspect-1.0 "$element" >/dev/null 2>&1 ||
        skip "no GStreamer element $element (Debian: gstreamer1.0-plugins-bad, -good, -base)"
    done
    "$wav_tool" gen "$work/side.wav" 6 48000 48000 side || fail gen
    "$wav_tool" gen "$work/back.wav" 6 48000 48000 || fail gen
    "$wav_tool" gen "$work/seven.wav" 8 48000 48000 || fail gen
    "$wav_tool" gen "$work/two.wav" 2 48000 48000 || fail gen

    n=0
    # mpv: its lavfi filter runs FFmpeg's lv2 filter, whose stereo result has no channel layout until aformat
    # names it (without that mpv drops the filter and down-mixes on its own); --audio-channels=stereo keeps
    # mpv from spreading the result back over the file's channels. Cases: file, plugin, controls.
    for row in "side urn:orla:surround-to-stereo" "back urn:orla:surround-to-stereo output=0 surround_level=80" \
               "seven urn:orla:7.1-to-stereo" "seven urn:orla:7.1-to-stereo bass_size=1 limit=1"; do
      read -r file uri controls <<<"$row"
      read -r -a controls <<<"$controls"
      name=mpv-$file-$((++n))
      graph="lv2=p=${uri//:/\\\\:}"
      [ ${#controls[@]} -gt 0 ] && graph+=":c=$(IFS='|'; echo "${controls[*]}")"
      clean_run "mpv $uri ${controls[*]}" host mpv --no-config --really-quiet --vo=null --ao=pcm \
        --ao-pcm-file="$work/$name.wav" --audio-format=float --audio-channels=stereo \
        "--af=lavfi=[$graph,aformat=channel_layouts=stereo]" "$work/$file.wav"
      reference "$uri" "$work/$file.wav" "$work/$name-cli.wav" "${controls[@]}"
      same "mpv $file through $uri ${controls[*]} differs from orla render" "$work/$name.wav" "$work/$name-cli.wav"
    done

    # GStreamer: its lv2 elements (urn-orla-stereo, ...) take controls as properties named like the command's
    # options, start toggles off whatever the plugin's default (so processing, bass, spatial and lfe-bass
    # are given), and hand the interleaved channels to the ports in their order.
    gst_render() {  # in out element properties...
      local in=$1 out=$2; shift 2
      clean_run "gst-launch-1.0 $*" host gst-launch-1.0 -q filesrc location="$in" ! wavparse ! audioconvert ! "$@" ! \
        audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location="$out"
    }
    gst_render "$work/two.wav" "$work/gst-two.wav" urn-orla-stereo processing=true bass=true spatial=true
    reference urn:orla:stereo "$work/two.wav" "$work/gst-two-cli.wav"
    same "GStreamer's urn-orla-stereo differs from orla render" "$work/gst-two.wav" "$work/gst-two-cli.wav"
    gst_render "$work/two.wav" "$work/gst-two-set.wav" urn-orla-stereo processing=true bass=true spatial=true \
      output=1 spatial-mode=1 shelf=70 limit=true
    reference urn:orla:stereo "$work/two.wav" "$work/gst-two-set-cli.wav" output=1 spatial_mode=1 shelf=70 limit=1
    same "GStreamer's urn-orla-stereo with controls differs from orla render" "$work/gst-two-set.wav" \
      "$work/gst-two-set-cli.wav"
    for file in side back; do
      gst_render "$work/$file.wav" "$work/gst-$file.wav" urn-orla-bass-management processing=true bass=true \
        lfe-bass=true
      reference urn:orla:bass-management "$work/$file.wav" "$work/gst-$file-cli.wav"
      same "GStreamer's urn-orla-bass-management on $file differs from orla render" "$work/gst-$file.wav" \
        "$work/gst-$file-cli.wav"
    done
    # Its lv2 element negotiates the same channel count on both sides: the 5.1 and 7.1 to stereo plugins do
    # not link (GStreamer users play into the PipeWire devices instead). Should that change, this says so.
    for uri_file in "surround-to-stereo side" "7-1-to-stereo seven"; do
      read -r element file <<<"$uri_file"
      host gst-launch-1.0 -q filesrc location="$work/$file.wav" ! wavparse ! audioconvert ! "urn-orla-$element" ! \
        fakesink >"$work/gst-$element.log" 2>&1 &&
        fail "GStreamer links urn-orla-$element now: give it a recipe and a bit-for-bit row"
      grep -q "could not link" "$work/gst-$element.log" || { cat "$work/gst-$element.log"; fail "urn-orla-$element: another failure"; }
    done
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
