#!/usr/bin/env bash
# A film-length render through the film path: `orla render film.mkv out.mkv` (the 5.1 AC-3 track decoded,
# rendered for headphones, written as a new FLAC track, the picture, subtitles and other track copied)
# against ffmpeg doing the same with ORLA's 5.1 LV2 plugin in its filter graph, both on one thread, on one
# film made here (SECONDS of a small test picture, 5.1 AC-3 at 448 kbit/s, a stereo AAC track, subtitles).
#
#   bench/film.sh [BUILD_DIR] [RUNS] [SECONDS]
#
# BUILD_DIR holds a Release build with the command and the LV2 bundle (default build/plain); RUNS the timed
# runs of each command, in turn (default 1); SECONDS the film's length (default 5400, an hour and a half).
# Prints the CPU time (user + system) and wall time of each command and their ratio. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
runs=${2:-1}
seconds=${3:-5400}
orla=$build/cli/orla
bundle=$build/lv2/orla.lv2
[ -x "$orla" ] || { echo "no $orla: build it first: bash scripts/bench.sh" >&2; exit 2; }
[ -d "$bundle" ] || { echo "no LV2 bundle $bundle" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 2; }
filters=$(ffmpeg -hide_banner -filters 2>/dev/null)
grep -qw lv2 <<<"$filters" || { echo "this ffmpeg has no lv2 filter" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orla-film.XXXXXX")
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1)

chan() { echo "0.25*sin(2*PI*$1*t)+0.15*sin(2*PI*(200+40*t)*t)+$2*(2*random($1)-1)"; }
printf '1\n00:00:01,000 --> 00:00:03,000\nA subtitle\n' >"$work/subs.srt"
echo "making a $seconds s film..."
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc=s=64x36:r=2:d=$seconds" \
  -f lavfi -i "aevalsrc=$(chan 110 0.1)|$(chan 165 0.1)|$(chan 220 0.1)|$(chan 55 0.05)|$(chan 330 0.05)|$(chan 440 0.05):s=48000:d=$seconds:c=5.1(side)" \
  -f lavfi -i "aevalsrc=$(chan 110 0.1)|$(chan 165 0.1):s=48000:d=$seconds" -i "$work/subs.srt" \
  -map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -c:a:0 ac3 -b:a:0 448k -c:a:1 aac -c:s srt \
  -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu "$work/film.mkv"

out=$work/out.mkv
orla_film=("$orla" render -q -f "$work/film.mkv" "$out")
ff_film=(env LV2_PATH="$(cd "$bundle/.." && pwd)" "${ff[@]}" -y -i "$work/film.mkv"
  -filter_complex '[0:1]lv2=p=urn\\:orla\\:surround-to-stereo[h]' -map 0:v -map '[h]' -map 0:a -map 0:s
  -c copy -c:a:0 flac -sample_fmt:a:0 s32 -disposition:a:0 default "$out")

timed() {
  python3 bench/cputime.py -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2; cat "$work/err" >&2; return 1; }
  cat "$work/time"
}

echo "film: $seconds s, 5.1 AC-3 to a new FLAC headphone track, every other stream copied; $runs run(s) each"
: >"$work/a" && : >"$work/b"
for ((i = 0; i < runs; ++i)); do
  timed "${orla_film[@]}" >>"$work/a"
  timed "${ff_film[@]}" >>"$work/b"
done
best() { sort -g -k1,1 "$1" | head -n1; }
read -r ca wa <<<"$(best "$work/a")"
read -r cb wb <<<"$(best "$work/b")"
printf '%-52s cpu %8.3f s   wall %8.3f s\n' "orla render film.mkv out.mkv" "$ca" "$wa"
printf '%-52s cpu %8.3f s   wall %8.3f s\n' "ffmpeg -filter_complex lv2 (5.1 plugin), -c copy" "$cb" "$wb"
awk -v ca="$ca" -v cb="$cb" -v wa="$wa" -v wb="$wb" -v s="$seconds" 'BEGIN {
  printf "  ratio orla/ffmpeg: cpu %.2f, wall %.2f; orla at %.0fx real time\n", ca / cb, wa / wb, s / wa }'
