#!/usr/bin/env bash
# The analysis store: db_save_scan and db_get_scan of 50,000 tracks against the bare SQLite C API.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TUNEGROVE_BENCH_BUILD:-build/bench-release}"
"$build/bench/collections_bench"
