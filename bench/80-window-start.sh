#!/usr/bin/env bash
# Launch to the gate drawn in the real window under Xvfb: from exec to the page's mark that the
# gate is painted (reported through the window), median of several runs on one display. The
# first run also creates the data folder, the token key and the database; it is shown apart.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${TUNEGROVE_BINARY:-${TUNEGROVE_BENCH_BUILD:-build}/tunegrove}
[[ -x "$binary" ]] || binary=build/asan/tunegrove
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1 HOME="$work/home" XDG_DATA_HOME="$work/data" BINARY="$binary" RUNS="$runs"
mkdir -p "$HOME"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  for ((i = 0; i <= RUNS; i++)); do
    start=$(date +%s%6N)
    TUNEGROVE_WINDOW_STARTUP_MARK=1 timeout 60 "$BINARY" 2>&1 >/dev/null | sed -n "s/^\[tunegrove\] startup: {\"atUnixUs\":\([0-9]*\),\"gateDrawn\":true}$/\1/p" | head -1 | while read -r drawn; do
      echo $(((drawn - start) / 1000))
    done
  done' >"$work/times"
mapfile -t times <"$work/times"
((${#times[@]} > 1)) || { echo "window start: no gate mark (is there a window build?)"; exit 1; }
first=${times[0]}
sorted=$(printf '%s\n' "${times[@]:1}" | sort -n)
median=$(sed -n "$(((${#times[@]} - 1 + 1) / 2))p" <<<"$sorted")
echo "window start ($binary): launch to gate drawn median ${median} ms over $((${#times[@]} - 1)) runs (worst $(tail -1 <<<"$sorted") ms); first start with a new data folder ${first} ms"
echo "gate drawn / goal = $(awk -v m="$median" 'BEGIN { printf "%.2f", m / 1000 }')   (goal: under 1 s, ratio < 1)"
