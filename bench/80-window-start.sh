#!/usr/bin/env bash
# Launch to the gate drawn in the real window under Xvfb: from exec to the page's mark that the
# gate is painted, median of several runs on one display, with where the time goes (the stages
# the window stamps: libraries loaded, context read, toolkit up with the view made and loading,
# window mapped, page committed and loaded; then the page's own: the first frame the gate is in,
# and what drawing it took, gate drawn). The first run also creates the data folder, the token key
# and the database; it is shown apart. The mark is the window's self-check (bench/window_binary.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/window_binary.sh
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1 HOME="$work/home" XDG_DATA_HOME="$work/data" BINARY="$binary" RUNS="$runs"
mkdir -p "$HOME"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  for ((i = 0; i <= RUNS; i++)); do
    start=$(date +%s%6N)
    line=$(TUNEGROVE_WINDOW_STARTUP_MARK=1 timeout 60 "$BINARY" 2>&1 >/dev/null | sed -n "s/^\[tunegrove\] startup: //p" | head -1)
    echo "{\"startUs\":$start,\"mark\":${line:-null}}"
  done' >"$work/runs"
node - "$work/runs" "$binary" <<'JS'
const fs = require('fs');
const [file, binary] = process.argv.slice(2);
const runs = fs.readFileSync(file, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
if (runs.length < 2 || runs.some((r) => !r.mark || r.mark.gateDrawn !== true)) {
  console.log('window start: no gate mark (is this a test build with a display server?)');
  process.exit(1);
}
const since = (run, key) => (run.mark[key] - run.startUs) / 1000;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const [first, ...rest] = runs;
// The window's stages and the page's own (page time turned to wall-clock), in the order they happen.
const stages = [['mainUs', 'libraries loaded'], ['setupUs', 'context read'], ['viewUs', 'toolkit up, view loading'],
  ['mappedUs', 'window mapped'], ['committedUs', 'page committed'], ['pageStartUs', 'page script starts'],
  ['bundleFetchedUs', 'bundle fetched'], ['domContentLoadedUs', 'bundle run'], ['loadedUs', 'page loaded'],
  ['frameMountedUs', 'interface mounted'], ['gateTitleUs', 'gate in the document'], ['firstFrameUs', 'first frame starts'],
  ['firstFrameDrawnUs', 'first frame drawn (style, layout, paint)'], ['gatePaintedUs', 'gate painted'],
  ['drawnUs', 'window told']].filter(([key]) => rest.every((r) => typeof r.mark[key] === 'number'));
// Drawn: the page's second frame after the gate entered the document (the window hears of it later).
const drawnAt = (run) => since(run, typeof run.mark.gatePaintedUs === 'number' ? 'gatePaintedUs' : 'drawnUs');
const drawn = rest.map(drawnAt);
console.log(`window start (${binary}): launch to gate drawn median ${Math.round(median(drawn))} ms over ${rest.length} runs ` +
  `(worst ${Math.round(Math.max(...drawn))} ms); first start with a new data folder ${Math.round(drawnAt(first))} ms`);
let before = 0;
const parts = stages.map(([key, name]) => {
  const at = median(rest.map((r) => since(r, key)));
  const part = `${name} +${Math.round(at - before)}`;
  before = at;
  return part;
});
console.log(`  where the time goes (median ms from exec): ${parts.join(', ')}`);
// The faces loaded as the gate enters the document: one arriving later lays the gate out again.
const faces = rest.map((r) => r.mark.faces).filter(Array.isArray);
if (faces.length) console.log(`  font faces loaded when the gate enters the document: ${median(faces.map((f) => f[0]))} (when painted: ${median(faces.map((f) => f[1]))})`);
console.log(`gate drawn / goal = ${(median(drawn) / 1000).toFixed(2)}   (goal: under 1 s, ratio < 1)`);
console.log(`first start / goal = ${(drawnAt(first) / 1500).toFixed(2)}   (goal: under 1.5 s, ratio < 1)`);
JS
