// The rail in Chromium against --serve: its logo with the rail's effects on and off, and every
// entry whole, visible and reachable at the window's smallest size and with a job in the dock.
// Run by tests/suites/30-browser (TUNEGROVE_BINARY names the debug binary).

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createFirstUser } from './frame.mjs';
import { answerFolders, collectErrors, launchBrowser, overlappingPairs, shootSizes, startServe, stopServe } from './harness.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-rail-'));
const music = join(root, 'Musique');
let server;
let context;
let page;
let pageErrors;

const logo = () => page.getByRole('button', { name: 'Tunegrove — accueil' });
const rail = () => page.locator('nav').filter({ has: logo() });

/** The logo as drawn: the letters a person sees, and whether its light shows. */
const drawnLogo = () =>
  logo().evaluate((button) => {
    const seen = (el) => {
      for (let at = el; at && at !== button.parentElement; at = at.parentElement) {
        const look = getComputedStyle(at);
        if (look.display === 'none' || look.visibility === 'hidden' || parseFloat(look.opacity) === 0) return false;
      }
      return true;
    };
    let letters = '';
    const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      const box = range.getBoundingClientRect();
      if (box.width > 0 && box.height > 0 && seen(node.parentElement)) letters += node.textContent.trim();
    }
    const decorations = [...button.querySelectorAll('[aria-hidden=true]')];
    return {
      letters,
      // The decorations hold no letter of the mark.
      decorationText: decorations.map((d) => d.textContent).join(''),
      lightShown: decorations.some((d) => !d.classList.contains('brand-pulse') && seen(d) && d.getBoundingClientRect().width > 0),
    };
  });

/**
 * Each entry of the rail (its buttons, the user's, the jobs' dials and the mini equaliser) as
 * drawn: its label, whether the box lies inside the window, whether its label is cut, and whether
 * a click at its middle lands on it.
 */
const railEntries = () =>
  rail().evaluate(async (nav) => {
    await Promise.all(nav.getAnimations({ subtree: true }).filter((a) => a.effect?.getComputedTiming().endTime !== Infinity).map((a) => a.finished.catch(() => null)));
    const entries = [...nav.querySelectorAll('button, [role=img]')].filter((el) => el.matches('button') || !el.closest('button'));
    return entries.map((el) => {
      const box = el.getBoundingClientRect();
      const label = el.getAttribute('aria-label') ?? '';
      const texts = [...el.querySelectorAll('span')].filter((s) => s.children.length === 0 && s.textContent.trim());
      const middle = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return {
        what: label,
        shown: texts.map((s) => s.textContent).join(' '),
        box: { top: box.top, bottom: box.bottom, left: box.left, right: box.right },
        inWindow: box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth && box.height > 0,
        cut: texts.filter((s) => s.scrollWidth > s.clientWidth + 0.5 || s.getBoundingClientRect().bottom > box.bottom + 0.5).map((s) => s.textContent),
        reached: middle !== null && el.contains(middle),
      };
    });
  });

async function assertRailFits(size, what) {
  await page.setViewportSize(size);
  await page.waitForTimeout(300);
  const boxes = await railEntries();
  assert.deepEqual(overlappingPairs(boxes), [], `${what}: entries overlap`);
  for (const entry of boxes)
    assert.deepEqual(
      { inWindow: entry.inWindow, cut: entry.cut, reached: entry.reached },
      { inWindow: true, cut: [], reached: true },
      `${what}: ${entry.what} "${entry.shown}" at ${JSON.stringify(entry.box)}`,
    );
  return boxes;
}

before(async () => {
  mkdirSync(music, { recursive: true });
  let address;
  ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
  let aborted;
  ({ context, page, aborted } = await launchBrowser(join(root, 'chromium'), { viewport: { width: 1440, height: 900 } }));
  ({ pageErrors } = collectErrors(page, (url) => aborted.has(url)));
  await page.goto(address);
  await createFirstUser(page, 'Léa');
  await page.evaluate(() => document.fonts.ready.then(() => true));
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});

describe('the rail', () => {
  it('shows its logo "TG" with the rail’s effects on and off; only the light behind it goes', async () => {
    assert.deepEqual(await drawnLogo(), { letters: 'TG', decorationText: '', lightShown: true });
    await page.getByRole('button', { name: 'Sons, effets visuels et volume' }).click();
    const sheet = page.getByRole('dialog', { name: 'Paramètres' });
    const effects = sheet.getByRole('switch', { name: /Effets du rail/ });
    await effects.click();
    assert.equal(await effects.getAttribute('aria-checked'), 'false');
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-fx-rail')), 'off');
    assert.deepEqual(await drawnLogo(), { letters: 'TG', decorationText: '', lightShown: false });
    await shootSizes(page, 'rail-effects-off', { fullPage: false });
    await page.getByRole('button', { name: 'Sons, effets visuels et volume' }).click();
    await effects.click();
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
  });

  it('fits every entry whole and reachable at the window’s smallest size', async () => {
    const boxes = await assertRailFits({ width: 1080, height: 700 }, '1080×700');
    assert.ok(boxes.some((b) => b.shown === 'Réglages'), boxes.map((b) => b.shown).join(' | '));
  });

  it('fits every entry with a job in the dock, at 1440×900 and at 1080×700', async () => {
    // The scan's answer is held: its job stays in the dock while the rail is measured.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/__tunegrove/invoke', async (route) => {
      if (JSON.parse(route.request().postData() ?? '{}').cmd !== 'scan_local_library') return route.fallback();
      await held;
      await route.fallback().catch(() => null);
    });
    await page.getByRole('button', { name: 'Analyser et classer la musique sur ton PC' }).click();
    await answerFolders(page, music);
    await page.getByRole('button', { name: /^Choisir un dossier de musique/ }).click();
    const dock = page.getByRole('group', { name: 'Tâches en cours' });
    await dock.waitFor({ timeout: 30_000 });
    for (const size of [{ width: 1440, height: 900 }, { width: 1080, height: 700 }]) {
      const boxes = await assertRailFits(size, `${size.width}×${size.height} with a job`);
      assert.ok(boxes.some((b) => b.what.startsWith('Analyse du dossier')), boxes.map((b) => b.what).join(' | '));
    }
    await shootSizes(page, 'rail-job', { fullPage: false });
    release();
    await dock.waitFor({ state: 'detached', timeout: 60_000 });
    await page.unroute('**/__tunegrove/invoke');
    assert.deepEqual(pageErrors, []);
  });
});
