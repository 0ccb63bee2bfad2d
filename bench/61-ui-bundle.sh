#!/usr/bin/env bash
# Size of the page's bundle (React included) against its goals: script under 350 KB minified,
# style sheet under 150 KB (1 KB = 1,000 bytes), with the Brotli size the asset table stores.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(mktemp -d)
trap 'rm -rf "$dist"' EXIT
(cd ui && npx vite build --outDir "$dist" --emptyOutDir --logLevel error)
node - "$dist" <<'JS'
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const dist = process.argv[2];
const files = fs.readdirSync(path.join(dist, 'assets')).map((f) => path.join(dist, 'assets', f));
const sum = (re) => files.filter((f) => re.test(f)).reduce((n, f) => n + fs.statSync(f).size, 0);
const brotli = (re) =>
  files.filter((f) => re.test(f)).reduce((n, f) => n + zlib.brotliCompressSync(fs.readFileSync(f)).length, 0);
const kb = (n) => `${(n / 1000).toFixed(1)} KB`;
const rows = [
  ['script', /\.js$/, 350_000],
  ['style sheet', /\.css$/, 150_000],
  ['fonts', /\.woff2$/, null],
];
for (const [name, re, goal] of rows) {
  const size = sum(re);
  const ratio = goal ? `  ratio to goal ${(size / goal).toFixed(2)} (goal ${kb(goal)})` : '';
  console.log(`${name.padEnd(12)} ${kb(size).padStart(9)} built, ${kb(brotli(re)).padStart(9)} brotli${ratio}`);
}
JS
