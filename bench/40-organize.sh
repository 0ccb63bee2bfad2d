#!/usr/bin/env bash
# Organising (copy, renamed by artist and title) a library of 10,000 audio files in 100 genre
# folders, against `cp -r` of the same files in the same run. Goal: at most 1.3 times cp.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TUNEGROVE_BENCH_BUILD:-build/bench-release}
if [[ ! -x "$build/bench/organize_copy" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNEGROVE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target organize_copy >/dev/null
fi
files=${TUNEGROVE_BENCH_FILES:-10000}
folders=100

work=$(mktemp -d "${TMPDIR:-/tmp}/tunegrove-bench-organize-XXXXXX")
trap 'rm -rf "$work"' EXIT
library=$work/library

# One small real MP3 under many names, spread over the genre folders.
sox -D -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 1 sine 440 vol 0.5
lame --quiet -b 128 --tt "Tone" --ta "Bench" "$work/tone.wav" "$work/tone.mp3"
/usr/bin/python3 - "$work/tone.mp3" "$library" "$files" "$folders" <<'PY'
import os, sys
tone, library, files, folders = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(tone, "rb").read()
for i in range(files):
    folder = os.path.join(library, "Genre %d" % (i % folders))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "%05d - Track %d.mp3" % (i, i)), "wb") as out:
        out.write(data)
PY
cat "$library"/*/*.mp3 >/dev/null  # both runs read from the page cache

now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

# Three rounds, alternating; each side's best round counts. Written pages are flushed between
# runs so that one run's write-back does not land in the other's time.
cp_times=() organize_times=()
for round in 1 2 3; do
  rm -rf "$work/cp-copy" "$work/organized" "$work/data"
  sync
  start=$(now)
  cp -r "$library" "$work/cp-copy"
  cp_times+=("$(echo "$(now) - $start" | bc -l)")
  sync
  organize_times+=("$(XDG_DATA_HOME="$work/data" "$build/bench/organize_copy" "$library" "$work/organized" 2>/dev/null)")
done
cp_secs=$(best "${cp_times[@]}")
organize_secs=$(best "${organize_times[@]}")

count=$(find "$work/organized" -type f | wc -l)
ratio=$(echo "$organize_secs / $cp_secs" | bc -l)
printf 'files %d (organised %d)\n' "$files" "$count"
printf 'cp -r          %.3f s\n' "$cp_secs"
printf 'organise copy  %.3f s\n' "$organize_secs"
printf 'ratio          %.2f (goal <= 1.30)\n' "$ratio"
