#!/usr/bin/env bash
# The gate, home, local and Spotify screens drawn by Chromium without a GPU on two cores while the
# pointer moves: frames per second and the longest frame against their goals.
set -euo pipefail
cd "$(dirname "$0")/.."
export TUNEGROVE_BINARY=${TUNEGROVE_BINARY:-$PWD/build/asan/tunegrove}
export ASAN_OPTIONS=detect_leaks=0
node bench/page_frames_bench.mjs
