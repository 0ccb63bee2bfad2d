#!/usr/bin/env bash
# A long run of every fuzz target (10 minutes each by default, all at once): runs and executions
# per second per target, and how far each corpus grew. Anything found is kept in
# test-artifacts/fuzz/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${TUNEGROVE_BENCH_FUZZ_SECONDS:-600}
before=$(find build/fuzz/corpus -type f 2>/dev/null | wc -l)
fuzz/run "$seconds"
after=$(find build/fuzz/corpus -type f | wc -l)
printf 'corpus: %s -> %s inputs (x%.2f) after %s s per target\n' "$before" "$after" \
  "$(echo "$after / ($before + ($before == 0))" | bc -l)" "$seconds"
