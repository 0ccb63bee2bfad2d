// Effects, preferences and the legacy hand-over in Chromium against --serve, driven through the
// real screens: the gate, the navigation and profile toasts, and the settings sheet.

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectErrors, launchBrowser, startServe, stopServe } from './harness.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-fx-'));
const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'test-artifacts');
let server;
let address;
let context;
let page;
let pageErrors;
const inPage = (body, arg) => page.evaluate(body, arg);

/** Loads the page afresh and waits for the gate to know its users. */
async function load() {
  // A new start of the page, not a reload: nobody comes back from before.
  if (page.url().startsWith('http')) await inPage(() => sessionStorage.clear());
  await page.goto(address);
  await page.waitForFunction(() => {
    const title = document.querySelector('.gate-title')?.textContent;
    return !!title && title !== 'Chargement…';
  });
}

/** A user stored straight in the core, with its stored preferences; shown by the next load. */
const seedUser = (user, prefs) =>
  inPage(
    async ([user, prefs]) => {
      const now = Date.now();
      await window.__TUNEGROVE__.invoke('db_upsert_user', { user: { color: '#5EC4B0', avatarUrl: null, createdAt: now, lastUsedAt: now, ...user } });
      if (prefs) await window.__TUNEGROVE__.invoke('db_set_prefs', { userId: user.id, prefs });
    },
    [user, prefs],
  );

const titles = () => page.locator('.toast .toast-title').allTextContents();
const waitForToast = (title) => page.locator('.toast .toast-title', { hasText: title }).last().waitFor();

/** Picks the user's tile in the gate; resolves once the frame opened with its toast. */
async function enterAs(name) {
  await page.locator('.gate-tile', { hasText: name }).locator('.gate-tile-enter-btn').click();
  await waitForToast('C’est parti');
  await page.waitForFunction(() => document.querySelector('.app-frame')?.getAttribute('data-session') === 'open');
}

/** One rail button by its accessible label, then the toast it brings. */
async function goTo(label, toastTitle) {
  await page.getByRole('button', { name: label, exact: true }).click();
  await waitForToast(toastTitle);
}

/** On the profile screen: a one-character pseudo, refused with a warning toast. */
async function pseudoTooShort() {
  await page.getByLabel('Ton pseudo').fill('T');
  await page.getByRole('button', { name: 'Enregistrer' }).click();
  await waitForToast('Pseudo trop court');
}

before(async () => {
  ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
  let aborted;
  ({ context, page, aborted } = await launchBrowser(join(root, 'chromium')));
  ({ pageErrors } = collectErrors(page, (url) => aborted.has(url)));
  await context.addInitScript(() => {
    window.__frames = 0;
    const ask = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => {
      window.__frames++;
      return ask(callback);
    };
  });
  await page.setViewportSize({ width: 1280, height: 800 });
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});

describe('the legacy hand-over', () => {
  it('hands the old storage to the core once and leaves only the marker among tunegrove. keys', async () => {
    // The first start of this data folder: the old keys are written on a page of the same origin
    // that does not boot the interface.
    await page.goto(new URL('/__tunegrove/none', address).href);
    await inPage(() => {
      localStorage.setItem('tunegrove.users.v1', JSON.stringify({ users: [{ id: 'u_legacy', name: 'Ancien', color: '#7B93D4', createdAt: 5, lastUsedAt: 6 }] }));
      localStorage.setItem('tunegrove.session.userId', 'u_legacy');
      localStorage.setItem('tunegrove.u.u_legacy.prefs.v1', JSON.stringify({ volume: 0.2 }));
      localStorage.setItem('tunegrove.spotify.clientId', 'abc');
      localStorage.setItem('other.app', 'kept');
    });
    await load();
    await page.waitForFunction(() => localStorage.getItem('tunegrove.db.frontendMigrated.v1') === '1');
    const after = await inPage(() => Object.keys(localStorage).sort());
    assert.deepEqual(after, ['other.app', 'tunegrove.db.frontendMigrated.v1']);
    const core = await inPage(async () => ({
      users: (await window.__TUNEGROVE__.invoke('db_list_users')).map((u) => u.id),
      prefs: await window.__TUNEGROVE__.invoke('db_get_prefs', { userId: 'u_legacy' }),
    }));
    assert.ok(core.users.includes('u_legacy'), JSON.stringify(core));
    assert.equal(core.prefs.volume, 0.2);
    // The handed-over session user is the gate's last user.
    await page.locator('.gate-tile.is-last', { hasText: 'Ancien' }).waitFor();

    await inPage(() => localStorage.setItem('tunegrove.local.panel', 'open'));
    await load();
    assert.deepEqual(await inPage(() => Object.keys(localStorage).sort()), ['other.app', 'tunegrove.db.frontendMigrated.v1']);
    assert.deepEqual(pageErrors, []);
  });
});

describe('toasts', () => {
  before(async () => {
    await load();
    // Long toasts, so that none runs out while a check drags it about.
    await seedUser({ id: 'u_e2e_toasts', name: 'Toasts' }, { toastMs: 20000 });
  });

  it('stack to four, the oldest leaving first, and a click dismisses one', async () => {
    await load();
    await enterAs('Toasts');
    await goTo('Profil de Toasts', 'Ton profil');
    await pseudoTooShort();
    await goTo('Artistes et genres du profil Spotify actif', 'Dictionnaire d’artistes');
    await goTo('Retour à l’écran d’accueil', 'Tunegrove');
    assert.deepEqual(await titles(), ['Ton profil', 'Pseudo trop court', 'Dictionnaire d’artistes', 'Tunegrove']);
    assert.equal(await page.locator('.toast-stack[aria-live="polite"]').count(), 1);
    await page.locator('.toast', { hasText: 'Pseudo trop court' }).click();
    assert.deepEqual(await titles(), ['Ton profil', 'Dictionnaire d’artistes', 'Tunegrove']);
  });

  it('count down smoothly; without a GPU, where no backdrop blur is drawn, on an opaque fill', async () => {
    // The widths the last card's countdown shows over 700 ms, one per frame.
    const widths = () =>
      page.evaluate(
        () =>
          new Promise((resolve) => {
            const bar = [...document.querySelectorAll('.toast-timer')].at(-1);
            const seen = [];
            const from = performance.now();
            const look = (now) => {
              seen.push(bar.getBoundingClientRect().width);
              if (now - from < 700) requestAnimationFrame(look);
              else resolve(seen);
            };
            requestAnimationFrame(look);
          }),
      );
    const shape = (seen) => {
      const steps = seen.slice(1).map((w, i) => seen[i] - w).filter((d) => d > 0.01);
      return { steps: steps.length, shortest: Math.min(...steps), longest: Math.max(...steps) };
    };
    // A countdown under the pointer waits: the pointer goes to the rail.
    await page.mouse.move(5, 5);
    const smooth = shape(await widths());
    assert.ok(smooth.steps >= 8 && smooth.longest < 2, JSON.stringify(smooth));
    const fill = () =>
      page.locator('.toast').last().evaluate((card) => {
        const style = getComputedStyle(card);
        return `${style.backgroundColor} ${style.backdropFilter}`;
      });
    assert.equal(await fill(), 'rgba(0, 0, 0, 0.82) blur(18px)');
    await page.evaluate(() => document.documentElement.setAttribute('data-paint', 'software'));
    try {
      assert.equal(await fill(), 'rgb(5, 5, 5) none');
      const still = shape(await widths());
      assert.ok(still.steps >= 8 && still.longest < 2, JSON.stringify(still));
    } finally {
      await page.evaluate(() => document.documentElement.removeAttribute('data-paint'));
    }
  });

  it('a fling throws a card away and a slow, short drag leaves it where it was dropped', async () => {
    // A still page: the card times the pointer samples as it handles them, and the profile
    // screen's animations would space them out on a loaded machine.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await load();
    await enterAs('Toasts');
    await goTo('Profil de Toasts', 'Ton profil');
    await page.getByLabel('Ton pseudo').waitFor();
    const fast = page.locator('.toast', { hasText: 'Ton profil' });
    let box = await fast.boundingBox();
    await page.mouse.move(box.x + 40, box.y + 20);
    await page.mouse.down();
    // Two samples one event apart: a jump of 860 px stays above 1,100 px/s even on a busy page.
    await page.mouse.move(box.x + 60, box.y + 20);
    await page.mouse.move(box.x - 800, box.y);
    await page.mouse.up();
    assert.match((await fast.getAttribute('class')) ?? '', /is-flying/);
    await page.waitForFunction(() => ![...document.querySelectorAll('.toast-title')].some((t) => t.textContent === 'Ton profil'), null, { timeout: 2000 });

    const slow = page.locator('.toast', { hasText: 'C’est parti' });
    box = await slow.boundingBox();
    await page.mouse.move(box.x + 40, box.y + 20);
    await page.mouse.down();
    for (let i = 1; i <= 6; i++) {
      await page.mouse.move(box.x + 40 - 5 * i, box.y + 20 - 5 * i);
      await page.waitForTimeout(60);
    }
    await page.mouse.up();
    await page.waitForTimeout(700);
    const dropped = await slow.boundingBox();
    assert.match((await slow.getAttribute('class')) ?? '', /is-free/);
    assert.ok(Math.abs(dropped.x - (box.x - 30)) <= 2 && Math.abs(dropped.y - (box.y - 30)) <= 2, JSON.stringify({ box, dropped }));
    assert.deepEqual(await titles(), ['C’est parti']);
    await page.emulateMedia({ reducedMotion: 'no-preference' });
  });
});

describe('layers', () => {
  /** For each visible toast: what a click at its centre lands on (the toast, or what covers it). */
  const onTopOfToasts = () =>
    page.locator('.toast').evaluateAll((cards) =>
      cards.map((card) => {
        const box = card.getBoundingClientRect();
        const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return top?.closest('.toast') ? 'toast' : top?.closest('[role=dialog], .settings-overlay') ? 'sheet' : (top?.className ?? 'nothing');
      }),
    );

  it('puts the toasts over the screens and the settings sheet over the toasts', async () => {
    await load();
    await enterAs('Toasts');
    await goTo('Profil de Toasts', 'Ton profil');
    assert.deepEqual(await onTopOfToasts(), ['toast', 'toast']);
    await page.getByRole('button', { name: 'Sons, effets visuels et volume' }).click();
    await page.getByRole('dialog', { name: 'Paramètres' }).waitFor();
    assert.deepEqual(await onTopOfToasts(), ['sheet', 'sheet']);
    await page.keyboard.press('Escape');
  });
});

describe('preferences', () => {
  it('follow the entered user from the core onto the page root, and changes go back to the core', async () => {
    await load();
    const fx = () =>
      inPage(() => {
        const el = document.documentElement;
        const out = Object.fromEntries([...el.attributes].filter((a) => a.name.startsWith('data-fx-')).map((a) => [a.name, a.value]));
        return { ...out, intensity: el.style.getPropertyValue('--fx-intensity'), toastMs: el.style.getPropertyValue('--toast-ms') };
      });
    const start = await fx();
    const switches = Object.keys(start).filter((k) => k.startsWith('data-fx-'));
    assert.equal(switches.length, 11, switches.join());
    assert.deepEqual(Object.entries(start).filter(([, v]) => v === 'off').map(([k]) => k).sort(), ['data-fx-bg', 'data-fx-perf']);
    assert.deepEqual([start.intensity, start.toastMs], ['1', '12000ms']);

    await seedUser({ id: 'u_e2e_prefs', name: 'Prefs' }, { bundle: { cursor: false, background: true, intensity: 9, toastMs: 5000 } });
    await load();
    await enterAs('Prefs');
    await page.waitForFunction(() => document.documentElement.getAttribute('data-fx-cursor') === 'off');
    const entered = await fx();
    assert.equal(entered['data-fx-bg'], 'on');
    assert.equal(entered.intensity, '1.4');
    assert.equal(entered.toastMs, '5000ms');
    assert.equal(await page.locator('.fx-cursor-ring').count(), 0, 'no drawn cursor with the preference off');

    await page.getByRole('button', { name: 'Sons, effets visuels et volume' }).click();
    await page.getByRole('dialog', { name: 'Paramètres' }).getByRole('button', { name: /Perf/ }).click();
    await page.waitForFunction(() => document.documentElement.getAttribute('data-fx-perf') === 'on');
    const stored = await inPage(async () => {
      for (let i = 0; i < 50; i++) {
        const prefs = await window.__TUNEGROVE__.invoke('db_get_prefs', { userId: 'u_e2e_prefs' });
        if (prefs.particles === false) return prefs;
        await new Promise((r) => setTimeout(r, 50));
      }
      return null;
    });
    assert.ok(stored, 'the muted preferences reach the core');
    assert.equal(stored.cursor, false);
    assert.equal(stored.toasts, true);
    assert.equal(stored.toastMs, 5000);
  });
});

describe('reduced motion', () => {
  const shown = (selector) => inPage((s) => getComputedStyle(document.querySelector(s)).display !== 'none', selector);
  const framesOver = async (ms) => {
    const before = await inPage(() => window.__frames);
    await page.mouse.move(300, 300);
    await page.mouse.move(500, 400, { steps: 5 });
    await page.waitForTimeout(ms);
    return (await inPage(() => window.__frames)) - before;
  };

  it('without it the drawn cursor shows and follows the pointer every frame', async () => {
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await load();
    assert.equal(await shown('.fx-cursor-ring'), true);
    assert.ok((await framesOver(300)) > 5);
    assert.match((await page.locator('.fx-cursor-dot').getAttribute('style')) ?? '', /translate3d\(500px, 400px/);
  });

  it('hides the drawn cursor and runs no frame loop', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await load();
    for (const piece of ['.fx-cursor-glow', '.fx-cursor-ring', '.fx-cursor-dot']) assert.equal(await shown(piece), false, piece);
    assert.equal(await framesOver(300), 0);
    await page.emulateMedia({ reducedMotion: 'no-preference' });
  });
});

describe('the drawn cursor', () => {
  /**
   * How much the glow lifts the page around the settled pointer, per channel: the mean over a ring
   * 18 to 40 px out of the difference between the screen with and without the glow, its highest and
   * lowest quarters left out so that the page's own motion in the ring does not count.
   */
  async function glowLift(x, y) {
    await page.mouse.move(x - 120, y - 80);
    await page.mouse.move(x, y, { steps: 8 });
    await page.waitForTimeout(1500);
    const clip = { x: x - 40, y: y - 40, width: 80, height: 80 };
    const glow = page.locator('.fx-cursor-glow');
    const shown = (await page.screenshot({ clip })).toString('base64');
    await glow.evaluate((el) => (el.style.visibility = 'hidden'));
    const hidden = (await page.screenshot({ clip })).toString('base64');
    await glow.evaluate((el) => (el.style.visibility = ''));
    return inPage(
      async ([a, b]) => {
        const pixels = async (png) => {
          const image = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (ch) => ch.charCodeAt(0))], { type: 'image/png' }));
          const canvas = new OffscreenCanvas(image.width, image.height);
          const g = canvas.getContext('2d');
          g.drawImage(image, 0, 0);
          return g.getImageData(0, 0, image.width, image.height);
        };
        const [withGlow, without] = [await pixels(a), await pixels(b)];
        const lifts = [[], [], []];
        for (let py = 0; py < withGlow.height; py++)
          for (let px = 0; px < withGlow.width; px++) {
            const r = Math.hypot(px - withGlow.width / 2, py - withGlow.height / 2);
            if (r < 18 || r > 40) continue;
            const i = 4 * (py * withGlow.width + px);
            for (let c = 0; c < 3; c++) lifts[c].push(withGlow.data[i + c] - without.data[i + c]);
          }
        const middleMean = (v) => {
          const middle = v.sort((p, q) => p - q).slice(v.length >> 2, v.length - (v.length >> 2));
          return Math.round((100 * middle.reduce((sum, l) => sum + l, 0)) / middle.length) / 100;
        };
        const [red, green, blue] = lifts.map(middleMean);
        return { red, green, blue };
      },
      [shown, hidden],
    );
  }

  it('lights the dark page under the pointer faintly, warm at rest and mint over a button', async () => {
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await load();
    const button = await page.locator('.gate-panel button:visible').first().boundingBox();
    const cases = [
      { name: 'over the background', at: [90, 720], tint: (l) => l.red > l.blue },
      { name: 'over a button', at: [button.x + button.width / 2, button.y + button.height / 2], tint: (l) => l.green > l.red },
    ];
    for (const { name, at, tint } of cases) {
      const lift = await glowLift(...at);
      const { red, green, blue } = lift;
      assert.ok(Math.max(red, green, blue) >= 0.5, `${name}: a light shows ${JSON.stringify(lift)}`);
      assert.ok(Math.max(red, green, blue) <= 12, `${name}: a soft light, never a bright disc ${JSON.stringify(lift)}`);
      assert.ok(tint(lift), `${name}: its tint ${JSON.stringify(lift)}`);
    }
    // Any blend with the page would have the compositor redraw all of it in an extra pass each frame.
    assert.equal(await page.locator('.fx-cursor-glow').evaluate((el) => getComputedStyle(el).mixBlendMode), 'normal');
  });
});

describe('the frame', () => {
  it('leaves a screenshot with a toast of each kind in test-artifacts/frame-chromium.png', async () => {
    await load();
    await enterAs('Toasts');
    await goTo('Artistes et genres du profil Spotify actif', 'Dictionnaire d’artistes');
    await goTo('Profil de Toasts', 'Ton profil');
    await pseudoTooShort();
    const kinds = await page.locator('.toast').evaluateAll((cards) => cards.map((c) => c.dataset.kind));
    assert.deepEqual(kinds, ['ok', 'go', 'hint', 'warn']);
    await page.mouse.move(640, 360);
    await page.waitForTimeout(600);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'frame-chromium.png') });
    assert.deepEqual(pageErrors, []);
  });
});
