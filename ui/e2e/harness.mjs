// What every browser test needs: the binary's --serve form on a throwaway home, and Debian's Chromium
// with every request off 127.0.0.1 aborted.

import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

// The outside services a test does not fake meet a closed port on 127.0.0.1, never the real ones
// (a scan's genre lookups, an import's enrichment).
// The list is the core's own (config/outside-services.json).
const outsideServices = JSON.parse(readFileSync(new URL('../../config/outside-services.json', import.meta.url), 'utf8'));
export const closedServices = Object.fromEntries(outsideServices.map(({ variable }) => [variable, 'http://127.0.0.1:9']));

// A script that dies before its stopServe (a failed wait in a bench) leaves no server behind.
const liveServers = new Set();
process.once('exit', () => {
  for (const server of liveServers) if (server.exitCode === null) server.kill('SIGTERM');
});

/** Starts `binary --serve` with its data under `root`; resolves with the process and its first address. */
export function startServe(binary, root) {
  return new Promise((resolve, reject) => {
    const server = spawn(binary, ['--serve'], {
      env: {
        ...closedServices,
        ...process.env,
        HOME: root,
        XDG_DATA_HOME: join(root, 'data'),
        TUNEGROVE_SERVE_TEST_HOOKS: '1',
        ASAN_OPTIONS: 'detect_leaks=0',
      },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    liveServers.add(server);
    server.once('exit', () => liveServers.delete(server));
    server.once('error', reject);
    server.once('exit', (code) => reject(new Error(`server ended early (${code})`)));
    createInterface({ input: server.stdout }).once('line', (line) => {
      const match = /^Tunegrove: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})$/.exec(line);
      if (match) resolve({ server, address: match[1] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
}

/** The answers the folder picker gives next, in order (a test hook of --serve). */
export const answerFolders = (page, ...answers) =>
  page.evaluate(
    (answers) =>
      fetch('/__tunegrove/test/folder-answers', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ answers }),
      }),
    answers,
  );

/**
 * With PROFILE=file.cpuprofile set (benches), records the page's CPU profile; resolves with the
 * function that stops it and writes the file (nothing to do without PROFILE).
 */
export async function profileIfAsked(context, page) {
  if (!process.env.PROFILE) return async () => {};
  const profiler = await context.newCDPSession(page);
  await profiler.send('Profiler.enable');
  await profiler.send('Profiler.setSamplingInterval', { interval: 500 });
  await profiler.send('Profiler.start');
  return async () => writeFileSync(process.env.PROFILE, JSON.stringify((await profiler.send('Profiler.stop')).profile));
}

/** Ends a server started by startServe and waits for it to go. */
export async function stopServe(server) {
  if (!server || server.exitCode !== null) return;
  server.removeAllListeners('exit');
  liveServers.delete(server);
  const ended = new Promise((resolve) => server.once('exit', resolve));
  server.kill('SIGTERM');
  await ended;
}

/** A request the page dropped meanwhile (a navigation, a closed event stream) is already handled. */
function unlessGone(error) {
  if (!/Route is already handled/.test(String(error))) throw error;
}

/** Headless Chromium with its profile in `profile`; `aborted` collects the outside addresses it cut. */
export async function launchBrowser(profile, options = {}) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timezoneId: 'Europe/Paris',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
    ...options,
  });
  const aborted = new Set();
  // Nothing leaves 127.0.0.1: the web fonts and any other outside address are cut here.
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue().catch(unlessGone);
    aborted.add(route.request().url());
    return route.abort().catch(unlessGone);
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return { context, page, aborted };
}

/**
 * Collects the page's uncaught errors and console errors; a failed load whose source `expected(url)`
 * accepts (a cut outside address, a deliberately missing file) is left out.
 */
export function collectErrors(page, expected) {
  const consoleErrors = [];
  const pageErrors = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const source = message.location().url;
    if (message.text().startsWith('Failed to load resource') && expected(source)) return;
    consoleErrors.push(`${message.text()} (${source})`);
  });
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  return { consoleErrors, pageErrors };
}

/**
 * The classes on the page's elements that no rule of its style sheets names: markup and sheet
 * drifted apart, and the element shows unstyled without any error.
 */
export const unstyledClasses = (page) =>
  page.evaluate(() => {
    const known = new Set();
    const visit = (rules) => {
      for (const rule of rules) {
        if (rule.selectorText) for (const [, name] of rule.selectorText.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) known.add(name);
        if (rule.cssRules) visit(rule.cssRules);
      }
    };
    for (const sheet of document.styleSheets) visit(sheet.cssRules);
    const unknown = new Set();
    for (const el of document.querySelectorAll('[class]'))
      for (const name of el.classList) if (!known.has(name)) unknown.add(name);
    return [...unknown].sort();
  });

/**
 * Listens on the page's default cloud address (127.0.0.1:8787) for a fake service; another
 * run on this machine may hold it a while, so a busy port is tried again every 2 s for 4 min.
 */
export async function listenOnCloudPort(server) {
  for (let tries = 0; ; tries++) {
    try {
      return await new Promise((resolve, reject) => server.once('error', reject).listen(8787, '127.0.0.1', resolve));
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || tries >= 120) throw error;
      await new Promise((r) => setTimeout(r, 2000));
    }
  }
}

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'test-artifacts');

/** The page as it stands (the whole page, or the window for a dialog), at the window's size and
 *  at the smallest laptop size, in test-artifacts/NAME-1440.png and NAME-1024.png; the page gets
 *  its own size back after. */
export async function shootSizes(page, name, { fullPage = true } = {}) {
  const own = page.viewportSize();
  mkdirSync(artifacts, { recursive: true });
  for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(artifacts, `${name}-${size.width}.png`), fullPage });
  }
  if (own) await page.setViewportSize(own);
}

/**
 * An equaliser's bars as its canvas shows them (run in the page on the equaliser's row, with its
 * number of bars): for each bar, how high its body reaches at its middle in % of the row and how
 * wide the body is there at half that height; and the left and right ends of all that is drawn,
 * in page pixels. The glow around the bars is left out (it is far from opaque).
 */
export function drawnEqualizer(row, bars) {
  const canvas = row.querySelector('canvas');
  const rowBox = row.getBoundingClientRect();
  const box = canvas.getBoundingClientRect();
  const scale = canvas.width / box.width;
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const solid = (x, y) => data[(y * canvas.width + x) * 4 + 3] >= 200;
  const gap = parseFloat(getComputedStyle(row).columnGap) || 0;
  const barWidth = (rowBox.width - gap * (bars - 1)) / bars;
  const floor = Math.round((rowBox.bottom - box.top) * scale) - 1;
  let left = Infinity;
  let right = -Infinity;
  for (let y = 0; y < canvas.height; y++)
    for (let x = 0; x < canvas.width; x++)
      if (solid(x, y)) {
        left = Math.min(left, x);
        right = Math.max(right, x);
      }
  const drawn = Array.from({ length: bars }, (_, i) => {
    const x = Math.round((rowBox.left - box.left + i * (barWidth + gap) + barWidth / 2) * scale);
    let top = 0;
    while (top < floor && !solid(x, top)) top++;
    const middle = Math.round((top + floor) / 2);
    let from = x;
    let to = x;
    while (from > 0 && solid(from - 1, middle)) from--;
    while (to < canvas.width - 1 && solid(to + 1, middle)) to++;
    return { height: ((floor + 1 - top) / (rowBox.height * scale)) * 100, width: solid(x, middle) ? (to - from + 1) / scale : 0 };
  });
  return { bars: drawn, left: box.left + left / scale, right: box.left + (right + 1) / scale };
}

/**
 * The pairs of boxes that overlap beyond half a pixel, each named "a × b"; `boxes` holds
 * { what, box } with the box's left, right, top and bottom as the page laid it out.
 */
export function overlappingPairs(boxes) {
  const pairs = [];
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const [p, q] = [boxes[i].box, boxes[j].box];
      if (Math.min(p.right, q.right) - Math.max(p.left, q.left) > 0.5 && Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top) > 0.5)
        pairs.push(`${boxes[i].what} × ${boxes[j].what}`);
    }
  return pairs;
}
