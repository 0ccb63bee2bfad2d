// The page in its default look as a machine without a GPU draws it: Debian's Chromium with software
// rendering, held to two cores, 1440×900, against the real core over --serve. On each screen the
// pointer sweeps across the window while requestAnimationFrame counts the frames drawn; prints the
// frames per second and the longest frame of each screen against its goal. SHOTS=dir also saves a
// screenshot of each screen at its size and at 1024×700 (to compare the look before and after a
// change in how it is drawn); SCREENS=gate,home (any of gate, home, local, spotify) measures only
// those; CORES=2,3 picks the cores; SWEEP_MS shortens the sweep for a quick check; SIZE=1024x700
// draws at another size; TRACE=dir writes a Chromium trace of each sweep (raster and compositor
// threads included) and prints the CPU the threads spent per frame drawn (steadier than wall time
// on a loaded machine) with the surfaces and quads drawn a frame; the browser's CPU a frame is
// always split by kind of thread; EXTRA_CSS=file adds a style sheet to the page, to weigh one effect by
// switching it off without a rebuild.

import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServe, stopServe } from '../ui/e2e/harness.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-frames-bench-'));
const cores = process.env.CORES ?? '0,1';
const sweepMs = Number(process.env.SWEEP_MS ?? 5000);
const [width, height] = (process.env.SIZE ?? '1440x900').split('x').map(Number);
const viewport = { width, height };
const screens = new Set((process.env.SCREENS ?? 'home,local,spotify,gate').split(',').map((s) => s.trim()));

// Chromium started through taskset, so the renderer, the compositor and the raster threads share
// the same two cores.
const held = join(root, 'chromium-held');
writeFileSync(held, `#!/bin/sh\nexec taskset -c ${cores} /usr/bin/chromium "$@"\n`);
chmodSync(held, 0o755);

const { server, address } = await startServe(process.env.TUNEGROVE_BINARY, root);
const { context, page } = await launchBrowser(join(root, 'chromium'), { executablePath: held, viewport });
await page.goto(address);
if (process.env.EXTRA_CSS) await page.addStyleTag({ content: readFileSync(process.env.EXTRA_CSS, 'utf8') });

const session = (state) => page.waitForFunction((s) => document.querySelector('.app-frame')?.getAttribute('data-session') === s, state);
const gateTitled = (title) => page.waitForFunction((t) => document.querySelector('.gate-title')?.textContent === t, title);
const rail = (name) => page.getByRole('button', { name }).click();

/**
 * CPU time (ms) each kind of thread of the browser's processes has used so far, by the thread's
 * name (its digits dropped): on a machine where others measure too, the CPU a frame costs is
 * steadier than the frames a second, and the threads tell drawing from painting from rastering.
 */
function browserCpuMs() {
  const ticksPerMs = 100 / 1000; // USER_HZ
  const byThread = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(root)) continue;
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/\d+$/, '');
        const fields = stat.slice(stat.lastIndexOf(') ') + 2).split(' ');
        byThread.set(name, (byThread.get(name) ?? 0) + (Number(fields[11]) + Number(fields[12])) / ticksPerMs);
      }
    } catch {
      // a process or thread that ended meanwhile
    }
  }
  return byThread;
}

/** The CPU (ms) spent between two readings of `browserCpuMs`: in all, and by the busiest kinds of thread. */
function cpuSpent(before, after) {
  const spent = [...after].map(([name, ms]) => [name, ms - (before.get(name) ?? 0)]).filter(([, ms]) => ms > 0);
  return { total: spent.reduce((sum, [, ms]) => sum + ms, 0), busiest: spent.sort((a, b) => b[1] - a[1]).slice(0, 4) };
}

/** Frames drawn while the pointer sweeps the window in a figure of eight for `sweepMs`. */
async function sweep() {
  await page.waitForTimeout(1500); // entrances over, lazy pieces in
  const counting = page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        const frames = [];
        let last = 0;
        const start = performance.now();
        const frame = (now) => {
          if (last) frames.push(now - last);
          last = now;
          if (now - start < ms) requestAnimationFrame(frame);
          else resolve(frames);
        };
        requestAnimationFrame(frame);
      }),
    sweepMs,
  );
  const cpuBefore = browserCpuMs();
  const started = Date.now();
  for (let i = 0; Date.now() - started < sweepMs; i++) {
    const t = i / 40;
    await page.mouse.move(viewport.width * (0.5 + 0.42 * Math.sin(t)), viewport.height * (0.5 + 0.4 * Math.sin(2 * t)));
    await page.waitForTimeout(12);
  }
  const frames = await counting;
  const cpu = cpuSpent(cpuBefore, browserCpuMs());
  const total = frames.reduce((a, b) => a + b, 0);
  return {
    fps: (frames.length * 1000) / total,
    longest: Math.max(...frames),
    over: frames.filter((f) => f > 100).length,
    cpuPerFrame: cpu.total / frames.length,
    cpuThreads: cpu.busiest.map(([name, ms]) => `${name} ${(ms / frames.length).toFixed(1)}`).join(', '),
  };
}

/** Starts a Chromium trace of the page's renderer and GPU-less compositor; resolves with its stop, which resolves with the events. */
async function trace(path) {
  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: (process.env.TRACE_CATEGORIES ?? 'cc,viz,benchmark,disabled-by-default-devtools.timeline').split(',') },
  });
  return async () => {
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.end');
    await complete;
    writeFileSync(path, JSON.stringify({ traceEvents: events }));
    await cdp.detach();
    return events;
  };
}

/**
 * Thread CPU (ms) per frame the display compositor drew: its drawing, and the tasks of the threads
 * that spent the most. Thread time leaves out the waits for a core that other processes hold. Also
 * the surfaces drawn apart (render passes) and the pieces drawn (quads) a frame, which do not vary
 * with the load: a software compositor pays for each.
 */
function threadCpu(events) {
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  const draws = events.filter((e) => e.ph === 'X' && e.name === 'DirectRenderer::DrawFrame');
  const frames = Math.max(draws.length, 1);
  const tasks = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || e.name !== 'RunTask' || e.tdur === undefined) continue;
    const thread = names.get(`${e.pid}:${e.tid}`) ?? '?';
    tasks.set(thread, (tasks.get(thread) ?? 0) + e.tdur);
  }
  const busiest = [...tasks].sort((a, b) => b[1] - a[1]).slice(0, 3);
  const perFrame = (name) => events.filter((e) => e.ph === 'X' && e.name === name).length / frames;
  return {
    draw: draws.reduce((sum, e) => sum + (e.tdur ?? 0), 0) / 1000 / frames,
    passes: perFrame('DirectRenderer::DrawRenderPass'),
    quads: perFrame('SoftwareRenderer::DoDrawQuad'),
    threads: busiest.map(([name, us]) => `${name} ${(us / 1000 / frames).toFixed(1)}`).join(', '),
  };
}

const results = [];
async function measure(name, goal) {
  if (!screens.has(name)) return;
  const stopTrace = process.env.TRACE ? await trace(join(process.env.TRACE, `${name}.json`)) : null;
  const { fps, longest, over, cpuPerFrame, cpuThreads } = await sweep();
  const traced = stopTrace ? threadCpu(await stopTrace()) : null;
  results.push({ name, goal, fps, longest, over, cpuPerFrame, cpuThreads, traced });
  if (process.env.SHOTS) {
    await page.screenshot({ path: join(process.env.SHOTS, `${name}-${width}x${height}.png`) });
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.waitForTimeout(600);
    await page.screenshot({ path: join(process.env.SHOTS, `${name}-1024x700.png`) });
    await page.setViewportSize(viewport);
  }
}

await gateTitled('Crée ton profil');
await page.getByPlaceholder('ex. Orvel').fill('Banc');
await page.getByRole('button', { name: 'Allumer Tunegrove' }).click();
await session('open');
await page.locator('.home-title').waitFor();
await measure('home', 50);
if (screens.has('local') || screens.has('spotify')) {
  await rail('Analyser et classer la musique sur ton PC');
  await measure('local', 50);
  await rail('Importer tes likes pour enrichir le dictionnaire de genres');
  await measure('spotify', 50);
}
// The gate as a person comes back to it: the profile's tile among the others.
if (screens.has('gate')) {
  await rail('Profil de Banc');
  await page.getByRole('button', { name: 'Changer d’utilisateur' }).click();
  await gateTitled('Qui écoute\u00a0?');
  await measure('gate', 30);
}

await context.close();
await stopServe(server);
rmSync(root, { recursive: true, force: true });

console.log(`page frames, software rendering on cores ${cores}, ${viewport.width}×${viewport.height}, pointer moving ${sweepMs} ms per screen`);
for (const { name, goal, fps, longest, over, cpuPerFrame, cpuThreads, traced } of results) {
  console.log(`${name.padEnd(8)} ${fps.toFixed(1)} fps, longest frame ${longest.toFixed(0)} ms, ${over} frames over 100 ms`);
  console.log(`${name.padEnd(8)} browser CPU ${cpuPerFrame.toFixed(1)} ms a frame (${cpuThreads})`);
  if (traced) {
    console.log(`${name.padEnd(8)} thread CPU a frame: drawing ${traced.draw.toFixed(1)} ms; tasks (ms): ${traced.threads}`);
    console.log(`${name.padEnd(8)} drawn a frame: ${traced.passes.toFixed(1)} surfaces apart, ${traced.quads.toFixed(0)} quads`);
  }
  console.log(`${name.padEnd(8)} fps / goal = ${(fps / goal).toFixed(2)}   (goal: at least ${goal} fps, ratio >= 1)`);
  console.log(`${name.padEnd(8)} longest frame / goal = ${(longest / 100).toFixed(2)}   (goal: no frame over 100 ms, ratio <= 1)`);
}
