// Builds the page with the widget lab, serves it on 127.0.0.1 and, in Debian's Chromium, times the
// 50,000-row virtual list: mount to first painted frame, and the longest frame while scrolling it fast.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

const ui = join(import.meta.dirname, '..', 'ui');
const { chromium } = createRequire(join(ui, 'package.json'))('playwright-core');
const dist = mkdtempSync(join(tmpdir(), 'tunegrove-virtual-bench-'));
const runs = 7;
const scrollMs = 4000;

execFileSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
  cwd: ui,
  env: { ...process.env, TUNEGROVE_WIDGET_LAB: '1' },
  stdio: 'inherit',
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
  try {
    const body = readFileSync(join(dist, path === '/' ? 'index.html' : path));
    res.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'text/html' }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
await page.route('**/*', (route) => (new URL(route.request().url()).hostname === '127.0.0.1' ? route.continue() : route.abort()));

const firstRenders = [];
let longestFrame = 0;
let frames = 0;
let maxRows = 0;
for (let run = 0; run < runs; run++) {
  await page.goto(`${origin}/?run=${run}#widget-lab/virtual`);
  await page.waitForSelector('main.widget-lab');
  await page.getByRole('button', { name: 'Monter la liste' }).click();
  await page.waitForFunction(() => window.__virtualFirstRenderMs !== undefined);
  firstRenders.push(await page.evaluate(() => window.__virtualFirstRenderMs));
  if (run > 0) continue;
  // One fast scroll over the whole list: a large step every frame, the longest gap between frames kept.
  const scroll = await page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        const list = document.querySelector('.widget-lab-virtual');
        const step = list.scrollHeight / ((ms / 1000) * 60);
        let last = 0;
        let longest = 0;
        let count = 0;
        let rows = 0;
        const start = performance.now();
        const frame = (now) => {
          if (last) longest = Math.max(longest, now - last);
          last = now;
          count++;
          rows = Math.max(rows, list.querySelectorAll('[role=listitem]').length);
          list.scrollTop += step;
          if (now - start < ms) requestAnimationFrame(frame);
          else resolve({ longest, count, rows });
        };
        requestAnimationFrame(frame);
      }),
    scrollMs,
  );
  longestFrame = scroll.longest;
  frames = scroll.count;
  maxRows = scroll.rows;
}
await browser.close();
server.close();
rmSync(dist, { recursive: true, force: true });

const sorted = [...firstRenders].sort((a, b) => a - b);
const median = sorted[Math.floor(sorted.length / 2)];
console.log(`virtual list, 50,000 rows: first render median ${median.toFixed(1)} ms, worst ${sorted.at(-1).toFixed(1)} ms over ${runs} mounts`);
console.log(`first render / goal = ${(median / 100).toFixed(2)}   (goal: under 100 ms, ratio < 1)`);
console.log(`scrolling: ${frames} frames in ${scrollMs} ms, longest frame ${longestFrame.toFixed(1)} ms, at most ${maxRows} rows in the page`);
console.log(`longest frame / goal = ${(longestFrame / 32).toFixed(2)}   (goal: no frame over 32 ms, ratio <= 1)`);
