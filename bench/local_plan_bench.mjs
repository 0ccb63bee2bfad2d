// The local screen of the debug build's screen lab against the real core over --serve. The scan's
// answer is a recorded 50,000-track result (400 genres, 3,000 artists, copies and
// 3:00 cuts among them); the core still stores it. Times the answer to the drawn plan, then the
// longest frame while scrolling the folder list and the track rows.

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerFolders, launchBrowser, profileIfAsked, startServe, stopServe } from '../ui/e2e/harness.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-plan-bench-'));
const music = join(root, 'Musique');
mkdirSync(music);
const runs = Number(process.env.RUNS ?? 5);
const scrollMs = 3000;

const { server, address } = await startServe(process.env.TUNEGROVE_BINARY, root);
const { context, page } = await launchBrowser(join(root, 'chromium'), { viewport: { width: 1400, height: 1000 } });
await page.goto(address);
const origin = new URL(address).origin;

/** The recorded answer: 400 genres, 3,000 artists, a copy every 50 tracks, a 3:00 cut every 97. */
function recordedScan(scanRoot) {
  const genres = Array.from({ length: 400 }, (_, i) => `Genre ${i}\\Sous ${i % 7}`);
  const groups = new Map();
  for (let i = 0; i < 50_000; i++) {
    const genre = i % 23 === 0 ? 'Sans genre' : genres[(i * 7919) % genres.length];
    const n = i % 50 === 1 ? i - 1 : i;
    const t = {
      path: `${music}/${i}.mp3`,
      fileName: `${i}.mp3`,
      title: `Titre ${n}`,
      artist: `Artiste ${n % 3000}`,
      album: `Album ${n % 900}`,
      year: 2000 + (i % 20),
      genre,
      folder: genre,
      durationSecs: i % 97 === 0 ? 180 : 120 + (i % 200),
      bpm: i % 3 ? 80 + (i % 90) : null,
      musicalKey: null,
      bitrateKbps: 192,
    };
    if (!groups.has(genre)) groups.set(genre, { genre, folder: genre, tracks: [] });
    groups.get(genre).tracks.push(t);
  }
  return { root: scanRoot, fileCount: 50_000, unreadCount: 0, unknownCount: 0, lookedUpCount: 0, sortedPercent: 0, groups: [...groups.values()] };
}

// The page's frozen bridge cannot be replaced; its calls are answered on their way to the core.
await page.route('**/__tunegrove/invoke', (route) => {
  const call = route.request().postDataJSON();
  if (call?.cmd !== 'scan_local_library') return route.continue();
  return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: recordedScan(call.args.root) }) });
});

const draws = [];
let scrolls = [];
for (let run = 0; run < runs; run++) {
  await page.goto(`${origin}/?run=${run}#screen-lab/local?keep-all`);
  await page.locator('[data-screen=local] .stage-top').waitFor();
  await answerFolders(page, music);
  const waitDrawn = page.evaluate(
    () =>
      new Promise((resolve) => {
        const check = () => {
          if (document.querySelector('.folder-detail .track-row') && document.querySelector('.plan-panel .folder-row')) {
            // The scan's answer is by far the largest body the bridge received.
            const answer = performance
              .getEntriesByType('resource')
              .filter((e) => e.name.endsWith('/__tunegrove/invoke'))
              .sort((a, b) => b.decodedBodySize - a.decodedBodySize || b.responseEnd - a.responseEnd)[0];
            resolve(performance.now() - answer.responseEnd);
          }
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
  );
  await page.getByRole('button', { name: /^Choisir (un dossier de musique|un autre dossier)/ }).click();
  draws.push(await waitDrawn);
  if (process.env.VERBOSE) console.log(`run ${run}: ${draws.at(-1).toFixed(0)} ms`);
  if (run > 0) continue;
  await page.waitForTimeout(4000); // the history write (in slices, between frames) is over first
  // PROFILE=file.cpuprofile: the page's CPU profile while it scrolls, for a closer look.
  const stopProfile = await profileIfAsked(context, page);
  scrolls = await page.evaluate(
    (ms) =>
      Promise.all(
        ['.plan-panel .virt-list', '.folder-detail .track-table'].map(
          (selector) =>
            new Promise((resolve) => {
              const list = document.querySelector(selector);
              const step = Math.max(8, (list.scrollHeight - list.clientHeight) / ((ms / 1000) * 60));
              let last = 0;
              const frames = [];
              const start = performance.now();
              const frame = (now) => {
                if (last) frames.push(now - last);
                last = now;
                list.scrollTop = list.scrollTop + step >= list.scrollHeight - list.clientHeight ? 0 : list.scrollTop + step;
                if (now - start < ms) requestAnimationFrame(frame);
                else {
                  const sorted = [...frames].sort((a, b) => a - b);
                  resolve({
                    selector,
                    longest: sorted.at(-1),
                    median: sorted[sorted.length >> 1],
                    over: frames.filter((f) => f > 50).length,
                    count: frames.length,
                    rows: list.querySelectorAll('[role=listitem]').length,
                  });
                }
              };
              requestAnimationFrame(frame);
            }),
        ),
      ),
    scrollMs,
  );
  await stopProfile();
}
await context.close();
await stopServe(server);
rmSync(root, { recursive: true, force: true });

const sorted = [...draws].sort((a, b) => a - b);
const median = sorted[Math.floor(sorted.length / 2)];
console.log(`local plan, 50,000 tracks: answer to plan drawn median ${median.toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms over ${runs} scans`);
console.log(`drawn / goal = ${(median / 500).toFixed(2)}   (goal: under 500 ms, ratio < 1)`);
for (const { selector, longest, median, over, count, rows } of scrolls) {
  console.log(
    `scrolling ${selector}: longest frame ${longest.toFixed(1)} ms, median ${median.toFixed(1)} ms, ` +
      `${over} of ${count} frames over 50 ms, ${rows} rows in the page`,
  );
  console.log(`longest frame / goal = ${(longest / 50).toFixed(2)}   (goal: no frame over 50 ms, ratio <= 1)`);
}
