#!/usr/bin/env bash
# A real scan of 50,000 generated, tagged files (bench/tagged_fixture.mjs) from the local screen of
# the real window under Xvfb: the time from the scan's answer reaching the page to the plan drawn,
# and the longest gap between two frames meanwhile (the one across the answer's arrival included),
# over three scans (the first, then two rescans). The window's self-check walks the page (bench/window_plan_walk.js, bench/window_binary.sh).
# CORES (a taskset list, say 6,7) keeps the window and its web processes on those cores.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/window_binary.sh
tracks=${TRACKS:-50000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/Musique" "$work/shots"
node bench/tagged_fixture.mjs "$work/Musique" "$tracks"
export ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1 HOME="$work/home" XDG_DATA_HOME="$work/data"
# The genre lookups meet a closed port on 127.0.0.1, never the real services.
while IFS= read -r line; do export "$line"; done < <(scripts/outside-services http://127.0.0.1:9)
TUNEGROVE_WINDOW_SMOKE="$work/shots/window.png" TUNEGROVE_WINDOW_WALK="$PWD/bench/window_plan_walk.js" \
  TUNEGROVE_WINDOW_WALK_MUSIC="$work/Musique" ${CORES:+taskset -c "$CORES"} timeout 400 xvfb-run -a -s "-screen 0 1920x1080x24" "$binary" \
  >/dev/null 2>"$work/err" || true
node - "$work/err" "$tracks" <<'JS'
const fs = require('fs');
const [file, tracks] = process.argv.slice(2);
const line = fs.readFileSync(file, 'utf8').split('\n').find((l) => l.startsWith('[tunegrove] smoke: '));
const walk = line ? JSON.parse(line.slice('[tunegrove] smoke: '.length)).walk ?? {} : {};
const draws = walk.end?.draws ?? [];
if (!draws.length) {
  console.log(`window plan: no measure (${JSON.stringify(walk.screens ?? walk).slice(0, 400)})`);
  process.exit(1);
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const ms = median(draws.map((d) => d.ms));
const longest = Math.max(...draws.map((d) => d.longestFrameMs));
console.log(`window plan, ${tracks} tracks: answer (${(draws[0].chars / 1e6).toFixed(1)} M characters) to plan drawn ` +
  `median ${ms} ms over ${draws.length} scans (${draws.map((d) => d.ms).join(', ')}); longest frame gap ${longest} ms ` +
  `(gaps ${draws.map((d) => d.longestFrameMs).join(', ')}; frames drawn meanwhile ${draws.map((d) => d.frames).join(', ')})`);
console.log(`drawn / goal = ${(ms / 500).toFixed(2)}   (goal: under 500 ms, ratio < 1)`);
console.log(`longest frame gap / goal = ${(longest / 100).toFixed(2)}   (goal: the page never held over 100 ms, ratio <= 1)`);
JS
