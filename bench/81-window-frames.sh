#!/usr/bin/env bash
# How fluid the window is under Xvfb while the pointer moves over a screen, with GL in the web
# process (Mesa's software GL on a machine without a GPU) and without it (what the window chooses
# where there is no render node): frames the view draws a second, the longest gap between two, the
# web process's CPU (cores) and its CPU time per frame, and the share of the view drawn again per
# frame (without GL; with GL the whole view is handed over each time). SCREENS names the screens
# (gate, home, local, spotify; a person enters at the gate for the others). Runs alternate between
# the two drawings so a busy machine weighs on both alike; CORES (e.g. "2,3") pins the display
# server, the window and its web process to those cores; DRAWINGS=0 measures only the drawing
# without GL (quicker, when weighing a change to it). The self-check drives the pointer
# (bench/window_binary.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/window_binary.sh
runs=${RUNS:-3}
seconds=${SECONDS_EACH:-8}
screens=${SCREENS:-gate home local spotify}
pin=()
[[ -n "${CORES:-}" ]] && pin=(taskset -c "$CORES")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1
for screen in $screens; do
  for ((i = 0; i < runs; i++)); do
    for gl in ${DRAWINGS:-1 0}; do
      # A fresh data folder each run: the gate shows its first-profile form, the others a new person.
      rm -rf "$work/home" "$work/data" && mkdir -p "$work/home"
      HOME="$work/home" XDG_DATA_HOME="$work/data" TUNEGROVE_WINDOW_FRAMES=$seconds TUNEGROVE_WINDOW_FRAMES_SCREEN=$screen \
        TUNEGROVE_WINDOW_GL=$gl timeout 120 "${pin[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" "$binary" 2>&1 >/dev/null |
        sed -n 's/^\[tunegrove\] frames: //p' >>"$work/$screen-gl$gl" || true
    done
  done
done
node - "$work" $screens <<'JS'
const fs = require('fs');
const [work, ...screens] = process.argv.slice(2);
const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
const median = (values) => values.sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const sum = (runs) => ({
  fps: median(runs.map((r) => r.fps)),
  longest: median(runs.map((r) => r.longestMs)),
  cpu: median(runs.map((r) => r.webProcessCpu)),
  msPerFrame: median(runs.map((r) => (r.webProcessCpu / r.fps) * 1000)),
  dirty: median(runs.map((r) => r.dirtyShare)),
});
let measured = 0;
for (const screen of screens) {
  const withGl = read(`${work}/${screen}-gl1`), withoutGl = read(`${work}/${screen}-gl0`);
  if (!withGl.length && !withoutGl.length) {
    console.log(`${screen}: no measure (is this a test build with a display server?)`);
    continue;
  }
  measured++;
  const line = (name, s, dirty) =>
    `${name}: ${s.fps} frames/s, longest gap ${s.longest} ms, web process ${s.cpu} cores, ${Math.round(s.msPerFrame)} ms of CPU a frame${dirty ? `, ${Math.round(s.dirty * 100)} % of the view drawn again` : ''}`;
  console.log(`window frames over the ${screen} screen, median of ${Math.max(withGl.length, withoutGl.length)} runs:`);
  if (withGl.length) console.log('  ' + line('GL in the web process (software)', sum(withGl), false));
  if (withoutGl.length) console.log('  ' + line('no GL in the web process        ', sum(withoutGl), true));
  if (!withGl.length || !withoutGl.length) continue;
  const a = sum(withGl), b = sum(withoutGl);
  console.log(`  frames without GL / with GL = ${(b.fps / a.fps).toFixed(2)}   (>= 1: at least as fluid)`);
}
process.exit(measured ? 0 : 1);
JS
