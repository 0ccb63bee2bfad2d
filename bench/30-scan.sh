#!/usr/bin/env bash
# The folder scan against its floors, warm cache, one run:
#   (a) scan_local_library end to end through --stdio (start-up included),
#   (b) a bare C++ loop opening each file with TagLib and reading the same tags,
#   (c) the same read with Python mutagen.
# Goals: (a)/(b) <= 1.5, (c)/(a) >= 5, peak memory of a 50,000-file scan under 200 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TUNEGROVE_BENCH_BUILD:-build/bench-release}
binary=$build/tunegrove
loop=$build/bench/taglib_read_loop
files=${TUNEGROVE_BENCH_SCAN_FILES:-10000}
[[ -x $binary && -x $loop ]] || { echo "30-scan: build $build first (bench/run does)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tunegrove-bench-scan-XXXXXX")
# TUNEGROVE_BENCH_KEEP=1 leaves the generated library behind (for profiling).
[[ ${TUNEGROVE_BENCH_KEEP:-0} == 1 ]] && echo "keeping $work" || trap 'rm -rf "$work"' EXIT
lib=$work/big/library
mkdir -p "$lib" "$work/data"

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

# One scan through --stdio; prints "seconds peak_kib file_count".
run_scan() {
  local root=$1 start end
  start=$(now)
  scan_request "$root" | XDG_DATA_HOME="$work/data" /usr/bin/time -f "%M" -o "$work/peak" "$binary" --stdio \
    >"$work/answer.jsonl" 2>/dev/null
  end=$(now)
  local count
  count=$(grep -o '"fileCount":[0-9]*' "$work/answer.jsonl" | head -1 | cut -d: -f2)
  echo "$(echo "$end - $start" | bc -l) $(cat "$work/peak") ${count:-0}"
}

best() { printf '%s\n' "$@" | sort -g | head -1; }

# ---------------------------------------------------------------- warm the cache, then measure
cat "$lib"/*/* >/dev/null
"$loop" "$lib" >/dev/null
run_scan "$lib" >/dev/null

read -r a1 _ count_a <<<"$(run_scan "$lib")"
read -r a2 _ _ <<<"$(run_scan "$lib")"
a=$(best "$a1" "$a2")
read -r b1 count_b _ <<<"$("$loop" "$lib")"
read -r b2 _ _ <<<"$("$loop" "$lib")"
b=$(best "$b1" "$b2")
read -r c count_c <<<"$(/usr/bin/python3 "$work/mutagen_loop.py" "$lib")"

# ---------------------------------------------------------------- 50,000 files for the peak memory
for k in 1 2 3 4; do cp -al "$lib" "$work/big/copy$k"; done
read -r big_seconds big_peak big_count <<<"$(run_scan "$work/big")"

printf '(a) scan_local_library --stdio: %8.3f s  (%s files)\n' "$a" "$count_a"
printf '(b) TagLib bare loop:          %8.3f s  (%s files)\n' "$b" "$count_b"
printf '(c) Python mutagen:            %8.3f s  (%s files)\n' "$c" "$count_c"
printf '(a)/(b) = %.2f   (goal <= 1.5)\n' "$(echo "$a / $b" | bc -l)"
printf '(c)/(a) = %.2f   (goal >= 5)\n' "$(echo "$c / $a" | bc -l)"
printf '50,000-file scan: %.3f s, %s files, peak memory %.1f MB   (goal < 200 MB)\n' \
  "$big_seconds" "$big_count" "$(echo "$big_peak / 1024" | bc -l)"
