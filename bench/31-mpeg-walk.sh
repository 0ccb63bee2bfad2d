#!/usr/bin/env bash
# What counting the frames of MPEG streams without a Xing or VBRI header costs the folder scan, warm
# cache, one core, best of three (scan_local_library through --stdio, start-up included):
#   (h) streams with their header (lame's default): TagLib's figures, no walk,
#   (c) constant 128 kb/s streams without a header: a few frames sampled, then TagLib's figures,
#   (v) variable streams without a header: every frame header read.
# Each folder holds the same number of one-minute files (a quiet tone then noise, alternating).
# Goals: (c)/(h) <= 1.3 (a constant stream is not walked: TagLib alone, which finds the last frame of
# such a file itself, reads them at about 1.2); (v)/(h) is the walk's price, printed. The machine's
# load moves these ratios by about 0.2: run it more than once.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TUNEGROVE_BENCH_BUILD:-build/bench-release}
binary=$build/tunegrove
files=${TUNEGROVE_BENCH_WALK_FILES:-300}
cpu=${TUNEGROVE_BENCH_CPU:-0}
[[ -x $binary ]] || { echo "31-mpeg-walk: build $build first (bench/run does)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tunegrove-bench-walk-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"

echo "generating 3 × $files one-minute MPEG files…"
sox -D -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 5 sine 440 vol 0.3
sox -D -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 5 whitenoise vol 0.5
parts=()
for _ in 1 2 3 4 5 6; do parts+=("$work/tone.wav" "$work/noise.wav"); done
sox -D "${parts[@]}" "$work/minute.wav"
declare -A options=([h]="-V 2" [c]="-b 128 -t" [v]="-V 2 -t")
for kind in h c v; do
  mkdir -p "$work/$kind"
  # shellcheck disable=SC2086
  lame --quiet ${options[$kind]} "$work/minute.wav" "$work/$kind.mp3"
  for i in $(seq 1 "$files"); do cp "$work/$kind.mp3" "$work/$kind/$(printf '%04d' "$i") Artiste - Titre.mp3"; done
done

now() { date +%s.%N; }
scan_seconds() {
  local start end
  start=$(now)
  printf '{"id":1,"cmd":"scan_local_library","args":{"root":"%s"}}\n' "$1" |
    XDG_DATA_HOME="$work/data" taskset -c "$cpu" "$binary" --stdio >"$work/answer.jsonl" 2>/dev/null
  end=$(now)
  grep -q "\"fileCount\":$files" "$work/answer.jsonl" || { echo "31-mpeg-walk: scan of $1 failed" >&2; exit 1; }
  echo "$end - $start" | bc -l
}
best_of_three() { for _ in 1 2 3; do scan_seconds "$1"; done | sort -g | head -1; }

cat "$work"/?/* >/dev/null
scan_seconds "$work/h" >/dev/null
h=$(best_of_three "$work/h")
c=$(best_of_three "$work/c")
v=$(best_of_three "$work/v")
durations=$(grep -o '"durationSecs":[0-9]*' "$work/answer.jsonl" | sort | uniq -c | tr -s ' ' | head -3)

printf '(h) headed streams:            %8.3f s  (%s files)\n' "$h" "$files"
printf '(c) constant, no header:       %8.3f s\n' "$c"
printf '(v) variable, no header:       %8.3f s  (durations: %s)\n' "$v" "$durations"
printf '(c)/(h) = %.2f   (goal <= 1.3)\n' "$(echo "$c / $h" | bc -l)"
printf '(v)/(h) = %.2f   (the frame walk)\n' "$(echo "$v / $h" | bc -l)"
