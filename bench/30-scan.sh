#!/usr/bin/env bash
# The folder scan against its floors, warm cache, best of three runs:
#   (a1) scan_local_library end to end through --stdio (start-up included), held to one core,
#   (a4) the same given four cores (the scan reads tags on as many threads as it may run on),
#   (b)  a bare single-thread C++ loop opening each file with TagLib and reading the same tags, on one core,
#   (c)  the same read with Python mutagen, on one core,
#   (s)  scan_local_library of an empty folder, on one core: the process's start-up and set-up alone,
#        which (a1) and (a4) include.
# Goals: (a1)/(b) <= 1.2, (a4)/(b) <= 0.5, peak memory of a 50,000-file scan under 150 MB, and with
# a cold cache (when this runs as root and may drop the page cache) four cores no slower than one.
# TUNEGROVE_BENCH_CPUS picks the four cores (default 0-3); the first of them is the single core.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TUNEGROVE_BENCH_BUILD:-build/bench-release}
binary=$build/tunegrove
loop=$build/bench/taglib_read_loop
files=${TUNEGROVE_BENCH_SCAN_FILES:-6000}
cpus4=${TUNEGROVE_BENCH_CPUS:-0-3}
cpu1=${cpus4%%[-,]*}
[[ -x $binary && -x $loop ]] || { echo "30-scan: build $build first (bench/run does)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tunegrove-bench-scan-XXXXXX")
# TUNEGROVE_BENCH_KEEP=1 leaves the generated library behind (for profiling).
[[ ${TUNEGROVE_BENCH_KEEP:-0} == 1 ]] && echo "keeping $work" || trap 'rm -rf "$work"' EXIT
lib=$work/big/library
mkdir -p "$lib" "$work/data" "$work/empty"

now() { date +%s.%N; }

# ---------------------------------------------------------------- the library
echo "generating $files tagged files…"
sox -D -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 0.5 sine 440 vol 0.5
lame --quiet -b 128 "$work/tone.wav" "$work/base.mp3"
flac --silent -f -o "$work/base.flac" "$work/tone.wav"
oggenc --quiet -s 1 -q 3 -o "$work/base.ogg" "$work/tone.wav"
opusenc --quiet --serial 1 --bitrate 64 "$work/tone.wav" "$work/base.opus"
ffmpeg -loglevel error -y -i "$work/tone.wav" -c:a aac -b:a 128k -map_metadata -1 "$work/base.m4a"

/usr/bin/python3 - "$work" "$lib" "$files" >"$work/jobs.json" <<'EOF'
import json, sys
work, lib, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
formats = ["mp3", "flac", "ogg", "m4a", "opus"]
genres = ["Rock", "Jazz", "Hip-Hop", "House", "Techno", "Pop", "Soul", "Funk", "Reggae", "Metal", "Blues",
          "Classical", "Country", "Folk", "Trance", "Drum and Bass", "Dubstep", "Ambient", "Disco", "R&B",
          "Punk", "Indie", "Electronic", "Latin", "Afrobeat", "Soundtrack", "Gospel", "Grunge", "Ska", "Trap",
          "Salsa", "Variété", "Chanson", "Lo-fi", "Synthwave", "Garage", "Hardstyle", "Bossa Nova", "", "Other"]
jobs = []
for i in range(count):
    fmt = formats[i % len(formats)]
    artist = "Artist %d" % (i % 300)
    tags = {"title": "Track %d" % i, "artist": artist, "album": "Album %d" % (i % 900), "date": str(1970 + i % 50)}
    if genres[i % len(genres)]:
        tags["genre"] = genres[i % len(genres)]
    if fmt in ("flac", "ogg", "opus"):
        tags["bpm"] = str(80 + i % 100)
        tags["key"] = "Am"
    jobs.append({"source": "%s/base.%s" % (work, fmt), "format": fmt, "style": "native", "tags": tags,
                 "path": "%s/%s/%05d %s.%s" % (lib, artist, i, "Track %d" % i, fmt)})
print(json.dumps({"jobs": jobs}))
EOF
/usr/bin/python3 - "$work/jobs.json" <<'EOF'
import json, os, sys
for job in json.load(open(sys.argv[1]))["jobs"]:
    os.makedirs(os.path.dirname(job["path"]), exist_ok=True)
EOF
/usr/bin/python3 tests/support/audio_fixtures.py <"$work/jobs.json"

cat > "$work/mutagen_loop.py" <<'EOF'
import os, sys, time
import mutagen
start = time.monotonic()
n = 0
checksum = 0
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        audio = mutagen.File(os.path.join(folder, name))
        n += 1
        if audio is None:
            continue
        tags = audio.tags or {}
        for key in ("TIT2", "TPE1", "TALB", "TDRC", "TCON", "TKEY", "title", "artist", "album", "date", "genre",
                    "bpm", "initialkey", "\xa9nam", "\xa9ART", "\xa9alb", "\xa9day", "\xa9gen"):
            try:
                value = tags.get(key)
            except (KeyError, ValueError):
                value = None
            if value:
                checksum += len(str(value))
        checksum += int(audio.info.length * 1000) + int(getattr(audio.info, "bitrate", 0) or 0)
print("%.3f %d" % (time.monotonic() - start, n))
EOF

scan_request() { printf '{"id":1,"cmd":"scan_local_library","args":{"root":"%s"}}\n' "$1"; }

# One scan through --stdio on the given cores; prints "seconds peak_kib file_count ceiling".
run_scan() {
  local root=$1 cores=$2 start end
  start=$(now)
  scan_request "$root" | XDG_DATA_HOME="$work/data" /usr/bin/time -f "%M" -o "$work/peak" taskset -c "$cores" \
    "$binary" --stdio >"$work/answer.jsonl" 2>/dev/null
  end=$(now)
  local count ceiling
  count=$(grep -o '"fileCount":[0-9]*' "$work/answer.jsonl" | head -1 | cut -d: -f2)
  ceiling=$(grep -o '"ceilingReached":[a-z]*' "$work/answer.jsonl" | tail -1 | cut -d: -f2)
  echo "$(echo "$end - $start" | bc -l) $(cat "$work/peak") ${count:-0} ${ceiling:-false}"
}
loop() { taskset -c "$cpu1" "$loop" "$1"; }

best() { printf '%s\n' "$@" | sort -g | head -1; }
best_of_three() {  # a command printing seconds first
  local runs=()
  for _ in 1 2 3; do runs+=("$("$@" | cut -d' ' -f1)"); done
  best "${runs[@]}"
}
ratio() { echo "$1 / $2" | bc -l; }

# ---------------------------------------------------------------- warm the cache, then measure
cat "$lib"/*/* >/dev/null
loop "$lib" >/dev/null
run_scan "$lib" "$cpus4" >/dev/null

read -r _ _ count_a _ <<<"$(run_scan "$lib" "$cpu1")"
a1=$(best_of_three run_scan "$lib" "$cpu1")
a4=$(best_of_three run_scan "$lib" "$cpus4")
read -r _ count_b _ <<<"$(loop "$lib")"
b=$(best_of_three loop "$lib")
read -r c count_c <<<"$(taskset -c "$cpu1" /usr/bin/python3 "$work/mutagen_loop.py" "$lib")"
startup=$(best_of_three run_scan "$work/empty" "$cpu1")

# ---------------------------------------------------------------- cold cache
cold=""
if [[ -w /proc/sys/vm/drop_caches ]]; then
  cold_run() { sync; echo 3 >/proc/sys/vm/drop_caches; "$@" | cut -d' ' -f1; }
  cold_b=$(cold_run loop "$lib")
  cold_a1=$(cold_run run_scan "$lib" "$cpu1")
  cold_a4=$(cold_run run_scan "$lib" "$cpus4")
  cold=yes
fi

# ---------------------------------------------------------------- 50,000 files and more for the peak memory
copies=$(( (50000 + files - 1) / files - 1 ))
for k in $(seq 1 "$copies"); do cp -al "$lib" "$work/big/copy$k"; done
read -r big_seconds big_peak big_count big_ceiling <<<"$(run_scan "$work/big" "$cpus4")"

printf '(a1) scan_local_library --stdio, 1 core:  %8.3f s  (%s files)\n' "$a1" "$count_a"
printf '(a4) scan_local_library --stdio, 4 cores: %8.3f s\n' "$a4"
printf '(b)  TagLib bare loop, 1 core:            %8.3f s  (%s files)\n' "$b" "$count_b"
printf '(c)  Python mutagen, 1 core:              %8.3f s  (%s files)\n' "$c" "$count_c"
printf '(s)  the same, empty folder, 1 core:      %8.3f s  (start-up and set-up)\n' "$startup"
printf '(a1)/(b) = %.2f   (goal <= 1.2)\n' "$(ratio "$a1" "$b")"
printf '(a4)/(b) = %.2f   (goal <= 0.5)\n' "$(ratio "$a4" "$b")"
printf '(c)/(a4) = %.2f\n' "$(ratio "$c" "$a4")"
printf '(s)/(b)  = %.2f   (the share of (b) that start-up takes in both ratios)\n' "$(ratio "$startup" "$b")"
if [[ -n $cold ]]; then
  printf 'cold cache: bare loop %.3f s, scan 1 core %.3f s, scan 4 cores %.3f s; 4 cores / 1 core = %.2f   (goal <= 1)\n' \
    "$cold_b" "$cold_a1" "$cold_a4" "$(ratio "$cold_a4" "$cold_a1")"
else
  echo "cold cache: not measured (the page cache can only be dropped as root)"
fi
printf '%s-file folder: %.3f s, %s files scanned, ceiling reached: %s, peak memory %.1f MB   (goal < 150 MB)\n' \
  "$(( files * (copies + 1) ))" "$big_seconds" "$big_count" "$big_ceiling" "$(echo "$big_peak / 1024" | bc -l)"
