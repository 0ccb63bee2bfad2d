#!/usr/bin/env bash
# The 50,000-row virtual list in Chromium: time to first render and the longest frame while scrolling.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/virtual_list_bench.mjs
