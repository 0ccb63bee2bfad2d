#!/usr/bin/env bash
# Time per track of the track genre classifier over 100,000 synthetic tracks.
set -euo pipefail
cd "$(dirname "$0")/.."
"${TUNEGROVE_BENCH_BUILD:-build/bench-release}/bench/classify_bench"
