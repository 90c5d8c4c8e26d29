#!/usr/bin/env bash
# Whole renders side by side: `orla render` against ffmpeg's own filters (pan + crossfeed for 5.1, crossfeed
# and bs2b for stereo), and ffmpeg running ORLA's 5.1 and stereo LV2 plugins beside ffmpeg running a trivial
# 5.1 fold plugin built with the benchmark (bench/floor.lv2: the host's own floor), every command on one
# thread, on the same files (generated here: 300 s of 48 kHz float WAV, stereo and 5.1, tones and noise).
#
#   bench/compare.sh [BUILD_DIR] [RUNS] [SECONDS]
#
# BUILD_DIR holds a Release build with the command and the LV2 bundle (default build/plain, which
# scripts/bench.sh makes); RUNS is the number of timed runs of each command (default 7) after one warm-up;
# SECONDS the length of the files (default 300). CPU time (user + system) is read from the kernel's
# account of each process with microsecond resolution (bench/cputime.py). The commands of a pair run in
# turn, A B A B ..., so a drift of the machine's speed touches both alike. For each command the script
# prints the minimum and the median CPU time and wall time, and for each pair the ratio A/B of the minima,
# of the medians, and the median of the ratios run by run. Pin it for steadier figures: taskset -c 3 bench/...
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
runs=${2:-7}
seconds=${3:-300}
orla=$build/cli/orla
bundle=$build/lv2/orla.lv2
floor=$build/bench/floor.lv2
[ -x "$orla" ] || { echo "no $orla: build it first: bash scripts/bench.sh" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orla-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

ff=(ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1)
# Per channel a tone, a slow sweep and noise; the surround channels quieter.
chan() {  # frequency, noise level
  echo "0.25*sin(2*PI*$1*t)+0.15*sin(2*PI*(200+40*t)*t)+$2*(2*random($1)-1)"
}
"${ff[@]}" -f lavfi -i "aevalsrc=$(chan 110 0.1)|$(chan 165 0.1):s=48000:d=$seconds" \
  -c:a pcm_f32le "$work/stereo.wav"
"${ff[@]}" -f lavfi -i \
  "aevalsrc=$(chan 110 0.1)|$(chan 165 0.1)|$(chan 220 0.1)|$(chan 55 0.05)|$(chan 330 0.05)|$(chan 440 0.05):s=48000:d=$seconds" \
  -c:a pcm_f32le "$work/5.1.wav"

# 5.1 (L R C LFE Ls Rs) folded to stereo with the usual shares, then the headphone cross-feed.
pan='pan=stereo|c0=c0+0.707*c2+0.707*c4+0.5*c3|c1=c1+0.707*c2+0.707*c5+0.5*c3'
out=$work/out.wav

orla_stereo=("$orla" render -q -f "$work/stereo.wav" "$out" --output headphones)
orla_51=("$orla" render -q -f "$work/5.1.wav" "$out" --output headphones)
ff_crossfeed=("${ff[@]}" -y -i "$work/stereo.wav" -af crossfeed -c:a pcm_f32le "$out")
ff_bs2b=("${ff[@]}" -y -i "$work/stereo.wav" -af bs2b -c:a pcm_f32le "$out")
ff_pan=("${ff[@]}" -y -i "$work/5.1.wav" -af "$pan,crossfeed" -c:a pcm_f32le "$out")
lv2_path="$(cd "$bundle/.." 2>/dev/null && pwd):$(cd "$floor/.." 2>/dev/null && pwd)"
ff_lv2=(env LV2_PATH="$lv2_path" "${ff[@]}" -y -i "$work/5.1.wav" -af 'lv2=p=urn\\:orla\\:surround-to-stereo'
  -c:a pcm_f32le "$out")
ff_lv2_stereo=(env LV2_PATH="$lv2_path" "${ff[@]}" -y -i "$work/stereo.wav" -af 'lv2=p=urn\\:orla\\:stereo'
  -c:a pcm_f32le "$out")
ff_floor=(env LV2_PATH="$lv2_path" "${ff[@]}" -y -i "$work/5.1.wav" -af 'lv2=p=urn\\:orla\\:bench\\:floor'
  -c:a pcm_f32le "$out")

# One run: prints "cpu wall" in seconds; fails when the command does.
timed() {
  python3 bench/cputime.py -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2; cat "$work/err" >&2; return 1; }
  cat "$work/time"
}

# Minimum and median of the numbers on standard input.
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                              printf "%.4f %.4f", v[1], m }'; }

# name_a, name_b, then the two commands as the names of arrays.
pair() {
  local name_a=$1 name_b=$2
  local -n cmd_a=$3 cmd_b=$4
  timed "${cmd_a[@]}" >/dev/null || exit 1  # warm-up
  timed "${cmd_b[@]}" >/dev/null || exit 1
  : >"$work/a" && : >"$work/b" && : >"$work/r"
  for ((i = 0; i < runs; ++i)); do
    local a b
    a=$(timed "${cmd_a[@]}") || exit 1
    b=$(timed "${cmd_b[@]}") || exit 1
    echo "$a" >>"$work/a" && echo "$b" >>"$work/b"
    awk -v a="${a%% *}" -v b="${b%% *}" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/r"
  done
  local ca wa cb wb r
  ca=$(cut -d' ' -f1 "$work/a" | stats) && wa=$(cut -d' ' -f2 "$work/a" | stats)
  cb=$(cut -d' ' -f1 "$work/b" | stats) && wb=$(cut -d' ' -f2 "$work/b" | stats)
  r=$(stats <"$work/r")
  printf '%-44s cpu min %s  median %s s   wall min %s  median %s s\n' "$name_a" ${ca} ${wa}
  printf '%-44s cpu min %s  median %s s   wall min %s  median %s s\n' "$name_b" ${cb} ${wb}
  awk -v ca="$ca" -v cb="$cb" -v r="$r" 'BEGIN { split(ca, a, " "); split(cb, b, " "); split(r, q, " ");
    printf "  ratio A/B (cpu): of the minima %.2f, of the medians %.2f, run by run median %.2f\n\n",
           a[1] / b[1], a[2] / b[2], q[2] }'
}

echo "files: $seconds s at 48 kHz, float WAV; $runs runs of each command after one warm-up"
echo
pair "orla render stereo (headphones)" "ffmpeg -af crossfeed" orla_stereo ff_crossfeed
pair "orla render stereo (headphones)" "ffmpeg -af bs2b" orla_stereo ff_bs2b
pair "orla render 5.1 (headphones)" "ffmpeg -af pan=stereo...,crossfeed" orla_51 ff_pan
filters=$(ffmpeg -hide_banner -filters 2>/dev/null)
if [ -d "$bundle" ] && [ -d "$floor" ] && grep -qw lv2 <<<"$filters"; then
  pair "ffmpeg -af lv2 (the 5.1 plugin)" "ffmpeg -af pan=stereo...,crossfeed" ff_lv2 ff_pan
  pair "ffmpeg -af lv2 (the trivial 5.1 fold)" "ffmpeg -af pan=stereo...,crossfeed" ff_floor ff_pan
  pair "ffmpeg -af lv2 (the 5.1 plugin)" "ffmpeg -af lv2 (the trivial 5.1 fold)" ff_lv2 ff_floor
  pair "ffmpeg -af lv2 (the stereo plugin)" "ffmpeg -af crossfeed" ff_lv2_stereo ff_crossfeed
else
  echo "(no LV2 rows: the bundle $bundle, the floor $floor or ffmpeg's lv2 filter is missing)"
fi
