#!/usr/bin/env bash
# A 50,000-track scan result shown in the local screen's plan (debug build, --serve, Chromium):
# time from the scan's answer to the plan drawn, and the longest frame while scrolling the lists.
set -euo pipefail
cd "$(dirname "$0")/.."
export TUNEGROVE_BINARY=${TUNEGROVE_BINARY:-$PWD/build/asan/tunegrove}
export ASAN_OPTIONS=detect_leaks=0
node bench/local_plan_bench.mjs
