#!/usr/bin/env bash
# A real scan of 50,000 generated, tagged files from the local screen (--serve, Chromium): the
# page's longest main-thread task while the scan runs, until the plan is drawn, and while the plan
# is copied into genre folders.
set -euo pipefail
cd "$(dirname "$0")/.."
export TUNEGROVE_BINARY=${TUNEGROVE_BINARY:-$PWD/build/asan/tunegrove}
export ASAN_OPTIONS=detect_leaks=0
node bench/local_longtask_bench.mjs
