#!/usr/bin/env bash
# The likes import against a local fake Web API: time per request over the wall time, and the
# most requests in flight against the limits.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TUNEGROVE_BENCH_BUILD:-build/bench-release}"
"$build/bench/spotify_import_bench"
