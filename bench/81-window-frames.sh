#!/usr/bin/env bash
# How fluid the gate is in the real window under Xvfb while the pointer moves over it, with GL in
# the web process (Mesa's software GL on a machine without a GPU) and without it (what the window
# chooses where there is no render node): frames the view draws a second, the longest gap between
# two, and the web process's CPU (cores). Runs alternate between the two so a busy machine weighs
# on both alike. The self-check drives the pointer (bench/window_binary.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/window_binary.sh
runs=${RUNS:-3}
seconds=${SECONDS_EACH:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1 HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
for ((i = 0; i < runs; i++)); do
  for gl in 1 0; do
    TUNEGROVE_WINDOW_FRAMES=$seconds TUNEGROVE_WINDOW_GL=$gl timeout 120 \
      xvfb-run -a -s "-screen 0 1920x1080x24" "$binary" 2>&1 >/dev/null |
      sed -n 's/^\[tunegrove\] frames: //p' >>"$work/gl$gl"
  done
done
node - "$work/gl1" "$work/gl0" <<'JS'
const fs = require('fs');
const read = (file) => fs.readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
const median = (values) => values.sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const [withGl, withoutGl] = process.argv.slice(2).map(read);
if (!withGl.length || !withoutGl.length) {
  console.log('window frames: no measure (is this a test build with a display server?)');
  process.exit(1);
}
const sum = (runs) => ({
  fps: median(runs.map((r) => r.fps)),
  longest: median(runs.map((r) => r.longestMs)),
  cpu: median(runs.map((r) => r.webProcessCpu)),
});
const a = sum(withGl), b = sum(withoutGl);
const line = (name, s) => `${name}: ${s.fps} frames/s, longest gap ${s.longest} ms, web process ${s.cpu} cores`;
console.log(`window frames over the gate, median of ${withGl.length} runs:`);
console.log('  ' + line('GL in the web process (software)', a));
console.log('  ' + line('no GL in the web process        ', b));
console.log(`frames without GL / with GL = ${(b.fps / a.fps).toFixed(2)}   (>= 1: at least as fluid)`);
console.log(`web process CPU without GL / with GL = ${(b.cpu / a.cpu).toFixed(2)}`);
JS
