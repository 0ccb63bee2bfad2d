// The page and its bridge in Debian's Chromium against the real binary's --serve form.
// Run by tests/suites/30-browser (TUNEGROVE_BINARY names the binary).

import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { build } from 'vite';
import { collectErrors, launchBrowser, startServe, stopServe } from './harness.mjs';

const binary = process.env.TUNEGROVE_BINARY;
const root = mkdtempSync(join(tmpdir(), 'tunegrove-browser-'));
const music = join(root, 'Music');
const hidden = join(music, 'Program Files');
const outside = join(root, 'Elsewhere');

/** One second of a 440 Hz tone, 8 kHz mono 16-bit PCM. */
function toneWav() {
  const rate = 8000;
  const samples = rate;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

let server;
let address;
let context;
let page;
let consoleErrors;
let pageErrors;
let aborted;

/** Runs `body` in the page (as an async function) and hands back its value. */
const inPage = (body, arg) => page.evaluate(body, arg);

const post = (path, body) =>
  inPage(
    ([path, body]) =>
      fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then(
        (r) => r.json(),
      ),
    [path, body],
  );

before(async () => {
  mkdirSync(hidden, { recursive: true });
  mkdirSync(outside, { recursive: true });
  writeFileSync(join(music, 'tone.wav'), toneWav());
  writeFileSync(join(hidden, 'tone.wav'), toneWav());
  writeFileSync(join(outside, 'tone.wav'), toneWav());
  ({ server, address } = await startServe(binary, root));
  ({ context, page, aborted } = await launchBrowser(join(root, 'chromium')));
  ({ consoleErrors, pageErrors } = collectErrors(
    page,
    (source) => aborted.has(source) || !source.startsWith('http://127.0.0.1'),
  ));
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});


/** The page's command wrappers (ui/src/api) as one module, built now from the sources. */
async function apiModule() {
  const [out] = [await build({
    configFile: false,
    logLevel: 'silent',
    root: new URL('..', import.meta.url).pathname,
    build: { write: false, minify: false, lib: { entry: 'src/api/index.ts', formats: ['es'], fileName: 'api' } },
  })].flat();
  return out.output[0].code;
}
describe('the page in the browser form', () => {
  it('shows the boot text until the bundle runs, then mounts with its own fonts and nothing off the machine', async () => {
    let release;
    const gate = new Promise((resolve) => (release = resolve));
    const fonts = [];
    page.on('request', (request) => {
      if (request.url().endsWith('.woff2')) fonts.push(new URL(request.url()).hostname);
    });
    const bundle = /\/assets\/index-[^/]+\.js$/;
    await page.route(bundle, async (route) => {
      await gate;
      await route.continue();
    });
    await page.goto(address, { waitUntil: 'commit' });
    const boot = page.locator('#boot-fallback');
    await boot.waitFor();
    assert.equal(await boot.textContent(), 'Chargement Tunegrove\u2026');
    assert.equal(await page.locator('.app-frame').count(), 0);
    release();
    await page.waitForSelector('.app-frame');
    await page.unroute(bundle);
    assert.equal(await boot.count(), 0);
    const faces = await inPage(async () => {
      const wanted = ['500 1em Syne', '800 1em Syne', '400 1em "IBM Plex Sans"', '700 1em "IBM Plex Sans"', '400 1em "IBM Plex Mono"', '500 1em "IBM Plex Mono"'];
      await Promise.all(wanted.map((face) => document.fonts.load(face)));
      return wanted.filter((face) => !document.fonts.check(face));
    });
    assert.deepEqual(faces, [], 'every family and weight loads from the page itself');
    assert.ok(fonts.length > 0 && fonts.every((host) => host === '127.0.0.1'), `font hosts: ${fonts}`);
    assert.deepEqual([...aborted], [], 'no request off the machine');
  });

  it('reaches the core through the command wrappers', async () => {
    const code = await apiModule();
    await page.route('**/__test/api.js', (route) => route.fulfill({ contentType: 'text/javascript', body: code }));
    const answers = await inPage(async () => {
      const api = await import('/__test/api.js');
      return {
        path: await api.fetchDbPath(),
        users: await api.listUsers(),
        refused: await api.scanLocalLibrary('/home/x/.ssh/').catch((e) => e),
        missing: await api.scanLocalLibrary('/nowhere/at/all').catch((e) => typeof e),
      };
    });
    await page.unroute('**/__test/api.js');
    assert.equal(answers.path, join(root, 'data', 'com.orvel.tunegrove', 'tunegrove.db'));
    assert.deepEqual(answers.users, []);
    assert.equal(answers.refused, 'Ce chemin n\u2019est pas autorisé.');
    assert.equal(answers.missing, 'string', 'the core rejects with its own text');
  });

  it('loads the embedded page and mounts it with no console error', async () => {
    await page.goto(address);
    assert.match(page.url(), /^http:\/\/127\.0\.0\.1:\d+\/$/, 'the token leaves the address bar');
    await page.waitForSelector('.app-frame');
    assert.equal(await page.title(), 'Tunegrove');
    assert.equal(await page.locator('#boot-fallback').count(), 0);
    assert.equal(await inPage(() => document.documentElement.lang), 'fr');
    assert.equal(await page.locator('.app-frame').getAttribute('data-shell'), 'desktop');
    assert.deepEqual(consoleErrors, []);
    assert.deepEqual(pageErrors, []);
  });

  it('resolves a real command and rejects an unknown one with the dispatcher text', async () => {
    assert.deepEqual(await inPage(() => window.__TUNEGROVE__.invoke('active_spotify_profile').then((v) => ({ ok: v }))), {
      ok: null,
    });
    const rejection = await inPage(() => window.__TUNEGROVE__.invoke('nope', {}).catch((e) => ({ type: typeof e, e })));
    assert.deepEqual(rejection, { type: 'string', e: 'Command nope not found' });
  });

  it('sends arguments written in pieces as one call, and refuses pieces that are not text', async () => {
    const answers = await inPage(async () => {
      const bridge = window.__TUNEGROVE__;
      const settled = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
      return [
        await settled(bridge.invokePieces('db_get_prefs', ['{"user', 'Id":', '"u_x"}'])),
        await settled(bridge.invokePieces('db_get_prefs', ['{"userId":', 7, '}'])),
        await settled(bridge.invokePieces('db_get_prefs', ['{"userId":'])),
      ];
    });
    assert.equal(answers[0].err, undefined);
    assert.deepEqual(answers[1], { err: 'arguments must be pieces of JSON text' });
    assert.match(answers[2].err, /^malformed call/);
  });

  it('delivers events until the listener unsubscribes', async () => {
    await inPage(async () => {
      window.seen = [];
      window.stop = await window.__TUNEGROVE__.listen('db-changed', (payload) => window.seen.push(payload));
    });
    await post('/__tunegrove/test/emit', { event: 'db-changed', payload: { entity: 'users', action: 'upsert', id: 'u_1' } });
    await page.waitForFunction(() => window.seen.length === 1);
    await inPage(() => window.stop());
    await post('/__tunegrove/test/emit', { event: 'db-changed', payload: { entity: 'users', action: 'delete', id: 'u_1' } });
    await post('/__tunegrove/test/emit', { event: 'other', payload: {} });
    await page.waitForTimeout(200);
    assert.deepEqual(await inPage(() => window.seen), [{ entity: 'users', action: 'upsert', id: 'u_1' }]);
  });

  it('refuses local files outside granted folders and plays and seeks granted ones', async () => {
    const status = (path) => inPage((path) => fetch(window.__TUNEGROVE__.fileUrl(path)).then((r) => r.status), path);
    assert.equal(await status(join(music, 'tone.wav')), 403, 'nothing is granted yet');
    await post('/__tunegrove/test/allow-folder', { folder: music });
    assert.equal(await status(join(music, 'tone.wav')), 200);
    assert.equal(await status(join(outside, 'tone.wav')), 403);
    assert.equal(await status(join(hidden, 'tone.wav')), 403, 'a deny pattern wins over the grant');
    const played = await inPage(async (path) => {
      const audio = new Audio(window.__TUNEGROVE__.fileUrl(path));
      audio.muted = true;
      await new Promise((resolve, reject) => {
        audio.onloadedmetadata = resolve;
        audio.onerror = () => reject(new Error(`media error ${audio.error && audio.error.code}`));
      });
      await audio.play();
      const seeked = new Promise((resolve) => audio.addEventListener('seeked', resolve, { once: true }));
      audio.currentTime = 0.6;
      await seeked;
      const at = audio.currentTime;
      audio.pause();
      return { duration: audio.duration, at };
    }, join(music, 'tone.wav'));
    assert.ok(Math.abs(played.duration - 1) < 0.05, `duration ${played.duration}`);
    assert.ok(played.at >= 0.55, `seeked to ${played.at}`);
  });

  it('hands outside links to the opener only under the link-click conditions', async () => {
    const cases = [
      { name: 'blank https', target: '_blank', href: 'https://example.org/a', opened: true },
      { name: 'blank mailto', target: '_blank', href: 'mailto:someone@example.org', opened: true },
      { name: 'ctrl https', href: 'https://example.org/b', init: { ctrlKey: true }, opened: true },
      { name: 'shift tel', href: 'tel:+33100000000', init: { shiftKey: true }, opened: true },
      { name: 'plain https', href: 'https://example.org/c', opened: false },
      { name: 'blank ftp', target: '_blank', href: 'ftp://example.org/d', opened: false },
      { name: 'blank file', target: '_blank', href: 'file:///etc/passwd', opened: false },
      { name: 'blank with alt', target: '_blank', href: 'https://example.org/e', init: { altKey: true }, opened: false },
      { name: 'blank with meta', target: '_blank', href: 'https://example.org/f', init: { metaKey: true }, opened: false },
      { name: 'blank middle button', target: '_blank', href: 'https://example.org/g', init: { button: 1 }, opened: false },
      { name: 'already cancelled', target: '_blank', href: 'https://example.org/h', cancel: true, opened: false },
    ];
    const results = await inPage((cases) => {
      // Runs after the opener's own listener: notes its decision and keeps the page in place.
      let prevented = null;
      const watch = (event) => {
        prevented = event.defaultPrevented;
        event.preventDefault();
      };
      window.addEventListener('click', watch);
      const out = cases.map((c) => {
        const link = document.createElement('a');
        link.href = c.href;
        if (c.target) link.target = c.target;
        const span = document.createElement('span');
        span.textContent = c.name;
        link.appendChild(span);
        if (c.cancel) link.addEventListener('click', (e) => e.preventDefault());
        document.body.appendChild(link);
        prevented = null;
        span.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, ...(c.init || {}) }));
        link.remove();
        return prevented;
      });
      window.removeEventListener('click', watch);
      return out;
    }, cases);
    await page.waitForTimeout(300);
    const opened = await inPage(() => fetch('/__tunegrove/test/opened').then((r) => r.json()));
    cases.forEach((c, i) => {
      if (!c.cancel) assert.equal(results[i], c.opened, `${c.name}: cancelled by the opener`);
      assert.equal(opened.urls.includes(new URL(c.href).href), c.opened, `${c.name}: opened`);
    });
  });

  it('replaces alert and confirm and leaves prompt alone', async () => {
    const dialogs = [];
    const answers = [true, false];
    const onDialog = async (dialog) => {
      dialogs.push([dialog.type(), dialog.message()]);
      if (dialog.type() === 'confirm') await (answers.shift() ? dialog.accept() : dialog.dismiss());
      else await dialog.accept();
    };
    page.on('dialog', onDialog);
    const result = await inPage(async () => {
      const alertResult = alert('Bonjour');
      const pending = confirm('Continuer ?');
      const isPromise = pending instanceof Promise;
      const yes = await pending;
      const no = await confirm(42);
      return { alertResult: alertResult === undefined, isPromise, yes, no, prompt: String(window.prompt).includes('[native code]') };
    });
    await page.waitForTimeout(200);
    page.off('dialog', onDialog);
    assert.deepEqual(result, { alertResult: true, isPromise: true, yes: true, no: false, prompt: true });
    assert.deepEqual(dialogs, [
      ['alert', 'Bonjour'],
      ['confirm', 'Continuer ?'],
      ['confirm', '42'],
    ]);
  });

  it('answers the folder picker from the queued answers', async () => {
    await post('/__tunegrove/test/folder-answers', { answers: [music, null] });
    const picks = await inPage(async () => [
      await window.__TUNEGROVE__.pickFolder({ title: 'Choisir un dossier de musique', recursive: true }),
      await window.__TUNEGROVE__.pickFolder(),
      await window.__TUNEGROVE__.pickFolder(),
    ]);
    assert.deepEqual(picks, [music, null, null]);
  });

  it('refuses calls without the token and from another origin', async () => {
    const base = new URL(address).origin;
    const anonymous = await fetch(`${base}/__tunegrove/invoke`, { method: 'POST', body: '{"cmd":"nope"}' });
    assert.equal(anonymous.status, 401);
    const token = new URL(address).searchParams.get('token');
    const foreign = await fetch(`${base}/__tunegrove/invoke`, {
      method: 'POST',
      headers: { 'X-Tunegrove-Token': token, Origin: 'http://evil.example' },
      body: '{"cmd":"nope"}',
    });
    assert.equal(foreign.status, 403);
    assert.deepEqual(pageErrors, [], 'no uncaught error in the whole run');
  });
});
