// The 50,000-track flow in the real frame against --serve: a person enters at the gate, opens the
// local screen and picks a folder of 50,000 small MP3s written here (bench/tagged_fixture.mjs). A
// PerformanceObserver collects the page's long tasks from the click to the plan drawn, then while the plan is copied
// into genre folders; the goal is none over 200 ms.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createFirstUser } from '../ui/e2e/frame.mjs';
import { answerFolders, launchBrowser, profileIfAsked, startServe, stopServe } from '../ui/e2e/harness.mjs';
import { writeTaggedFiles } from './tagged_fixture.mjs';

const count = Number(process.env.TRACKS ?? 50_000);
const root = mkdtempSync(join(tmpdir(), 'tunegrove-longtask-bench-'));
const music = join(root, 'Musique');
mkdirSync(music);

const started = Date.now();
writeTaggedFiles(music, count);
console.log(`fixture: ${count} files in ${((Date.now() - started) / 1000).toFixed(1)} s`);

// The genre lookups after the scan meet a closed port on 127.0.0.1 (startServe closes every outside service).
const { server, address } = await startServe(process.env.TUNEGROVE_BINARY, root);
const { context, page } = await launchBrowser(join(root, 'chromium'), { viewport: { width: 1440, height: 900 } });
await page.goto(address);
// The rail answers once the session is open (it ignores the pointer while it wakes up).
await createFirstUser(page, 'Banc');
await page.getByRole('button', { name: 'Analyser et classer la musique sur ton PC', exact: true }).click();
const screen = page.locator('.local');
await screen.waitFor();
await page.evaluate(() => {
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => ({ start: e.startTime, ms: e.duration })))).observe({ type: 'longtask' });
  window.__progress = 0;
  window.__TUNEGROVE__.listen('local-scan-progress', () => window.__progress++);
});
await answerFolders(page, music);
// PROFILE=file.cpuprofile: the page's CPU profile from the click to the end, for a closer look.
const stopProfile = await profileIfAsked(context, page);
const clickAt = await page.evaluate(() => performance.now());
await screen.getByRole('button', { name: /^Choisir (un dossier de musique|un autre dossier)/ }).click();
await screen.getByRole('region', { name: 'Résumé de l’analyse' }).waitFor({ timeout: 30 * 60_000 });
await screen.locator('.folder-row').first().waitFor();
const drawnAt = await page.evaluate(() => performance.now());
await page.waitForTimeout(1000); // what the plan's first redraws leave
const { tasks, progress, answerAt } = await page.evaluate(() => ({
  tasks: window.__longTasks,
  progress: window.__progress,
  // The scan's answer is by far the largest body the bridge received; reading it starts with its
  // first bytes.
  answerAt: performance
    .getEntriesByType('resource')
    .filter((e) => e.name.endsWith('/__tunegrove/invoke'))
    .sort((a, b) => b.decodedBodySize - a.decodedBodySize)[0]?.responseStart,
}));

// Organise: the plan copied into genre folders under a new destination.
const target = join(root, 'Tri');
mkdirSync(target);
await screen.getByRole('button', { name: /^Importer le tri/ }).click();
const dialog = page.getByRole('dialog', { name: 'Importer le tri par genre' });
await answerFolders(page, target);
await dialog.getByRole('button', { name: 'Choisir un dossier…' }).click();
await dialog.getByText(/^Destination finale : /).waitFor();
// TRACE=file.json: a timeline trace of the organise step (what the page's thread did, by event).
const tracer = process.env.TRACE ? await context.newCDPSession(page) : null;
const traceEvents = [];
if (tracer) {
  tracer.on('Tracing.dataCollected', ({ value }) => traceEvents.push(...value));
  await tracer.send('Tracing.start', { categories: 'devtools.timeline,v8,blink,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
}
const organizeAt = await page.evaluate(() => performance.now());
await dialog.getByRole('button', { name: 'Créer les dossiers et copier' }).click();
await dialog.waitFor({ state: 'detached', timeout: 30 * 60_000 });
const organizedAt = await page.evaluate(() => performance.now());
await page.waitForTimeout(1000);
const organizeTasks = (await page.evaluate(() => window.__longTasks)).filter((t) => t.start >= organizeAt);
if (tracer) {
  const done = new Promise((resolve) => tracer.once('Tracing.tracingComplete', resolve));
  await tracer.send('Tracing.end');
  await done;
  writeFileSync(process.env.TRACE, JSON.stringify(traceEvents));
}
await stopProfile();
await context.close();
await stopServe(server);
rmSync(root, { recursive: true, force: true });

const scanMs = drawnAt - clickAt;
console.log(`local flow, ${count} files: click to plan drawn ${(scanMs / 1000).toFixed(1)} s, ${progress} progress events heard`);
const report = (label, list) => {
  const longest = list.reduce((m, t) => Math.max(m, t.ms), 0);
  const total = list.reduce((sum, t) => sum + t.ms, 0);
  console.log(`${label}: ${list.length} long tasks (over 50 ms), longest ${longest.toFixed(0)} ms, their total ${total.toFixed(0)} ms`);
  console.log(`  longest task / goal = ${(longest / 200).toFixed(2)}   (goal: no task over 200 ms, ratio <= 1)`);
};
// While the scan runs the page only follows its progress; the answer (every track of the
// library in one JSON text) is then read, grouped and drawn, and the analysis stored.
const answered = answerAt ?? drawnAt;
if (process.env.VERBOSE)
  for (const t of tasks.filter((t) => t.start >= clickAt))
    console.log(`  task at +${(t.start - clickAt).toFixed(0)} ms: ${t.ms.toFixed(0)} ms${t.start >= answered ? ' (after the answer)' : ''}`);
report('while the scan runs', tasks.filter((t) => t.start >= clickAt && t.start < answered));
report('reading the answer to 1 s after the plan is drawn', tasks.filter((t) => t.start >= answered));
console.log(`organise (copy of the plan): ${((organizedAt - organizeAt) / 1000).toFixed(1)} s from the confirmation to the dialog closed`);
report('organise to 1 s after its result', organizeTasks);
