// The widget lab page of the debug build in Chromium: gauges, equaliser, text motion, runway, reduced motion
// and the 50,000-row list. Run by tests/suites/30-browser (TUNEGROVE_BINARY names the debug binary).

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectErrors, drawnEqualizer, launchBrowser, startServe, stopServe } from './harness.mjs';

const binary = process.env.TUNEGROVE_BINARY;
const root = mkdtempSync(join(tmpdir(), 'tunegrove-widgets-'));
const typewriterText = 'Trie ta musique par genre, fichier par fichier.';

let server;
let context;
let page;
let pageErrors;
let consoleErrors;

async function openLab({ reducedMotion = 'no-preference' } = {}) {
  await page.emulateMedia({ reducedMotion });
  await page.goto(`${new URL(page.url()).origin}/#widget-lab`);
  await page.reload();
  await page.waitForSelector('main.widget-lab');
  // Measurements below depend on the final layout: wait for the web fonts.
  await page.evaluate(() => document.fonts.ready.then(() => true));
}

/** Waits until `check` (run in the page) gives true, failing with `what` after `ms`. */
async function until(what, check, arg, ms = 20_000) {
  try {
    await page.waitForFunction(check, arg, { timeout: ms });
  } catch {
    assert.fail(`${what} within ${ms} ms`);
  }
}

const barFigure = () => page.locator('.cyber-bar-value').textContent();
const eqHeights = async () =>
  (await page.locator('[data-lab=equalizer] .push-eq:not(.rail-eq)').evaluate(drawnEqualizer, 24)).bars.map((bar) => bar.height);
const canvasPicture = (selector) => page.locator(selector).first().evaluate((c) => c.toDataURL());

before(async () => {
  let address;
  ({ server, address } = await startServe(binary, root));
  // Twice the layout density, so the canvases must scale to it.
  ({ context, page } = await launchBrowser(join(root, 'chromium'), { deviceScaleFactor: 2, viewport: { width: 1280, height: 900 } }));
  // The cut web fonts and the lab's deliberately missing avatar picture are expected to fail.
  ({ consoleErrors, pageErrors } = collectErrors(
    page,
    (source) => !source.startsWith('http://127.0.0.1') || source.includes('/__missing__/'),
  ));
  await page.goto(address);
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});

describe('the widget lab', () => {
  it('shows every widget with no page error', async () => {
    await openLab();
    for (const name of ['gauges', 'equalizer', 'text', 'runway', 'canvas', 'avatars', 'blocks', 'virtual'])
      assert.equal(await page.locator(`[data-lab=${name}]`).count(), 1, name);
    assert.equal(await page.getByRole('progressbar', { name: 'Couverture des genres' }).getAttribute('aria-valuenow'), '62');
    assert.equal(await page.getByRole('img', { name: 'Avatar de Camille' }).count(), 1);
    assert.equal(await page.getByRole('img', { name: 'Égaliseur interactif : glisse et écrase les barres' }).count(), 1);
    assert.equal(await page.locator('.orbit-field-hint').textContent(), 'fling les nœuds');
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(consoleErrors, []);
  });

  it('draws the canvases at twice the layout density', async () => {
    const sizes = await page.locator('.orbit-field canvas, .profile-aura canvas').evaluateAll((canvases) =>
      canvases.map((c) => [c.width, c.height, Math.floor(c.clientWidth * 2), Math.floor(c.clientHeight * 2)]),
    );
    assert.ok(sizes.length >= 6);
    for (const [w, h, cw, ch] of sizes) assert.deepEqual([w, h], [cw, ch]);
  });

  it('shows an avatar’s letters whole at every size: two initials when compact, a name of up to 10 characters', async () => {
    // name → [compact (sm, md and the profile bubbles), full (lg, xl), Spotify sphere]
    const expected = {
      'Léa Martin': ['LM', 'Léa Martin', 'L'],
      Lu: ['LU', 'Lu', 'L'],
      Bastien: ['BA', 'Bastien', 'B'],
      Marguerite: ['MA', 'Marguerite', 'M'],
      Wilhelmine: ['WI', 'Wilhelmine', 'W'],
      'Jean-Baptiste Poquelin': ['JP', 'Jean-Bapt…', 'J'],
    };
    const shown = await page.locator('[data-lab=avatars] .widget-lab-row').evaluateAll((rows) =>
      rows.flatMap((row) => {
        const name = row.querySelector('[role=img]').getAttribute('aria-label').replace(/^Avatar de /, '');
        return [...row.querySelectorAll('[data-size]')].map((cell) => {
          const face = cell.querySelector('[role=img]') ?? cell.firstElementChild;
          // The letters: the element that holds text of its own, the hint under a large avatar aside.
          const holds = (el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
          const letters = [face, ...face.querySelectorAll('*')].find((el) => holds(el) && el.textContent !== 'bouge le curseur');
          const range = document.createRange();
          range.selectNodeContents(letters);
          const drawn = range.getBoundingClientRect();
          const round = face.getBoundingClientRect();
          // The letters' whole width, unbounded, against the box they are given (to the fraction:
          // whole pixels hide the overflow that brings the ellipsis).
          const whole = letters.cloneNode(true);
          Object.assign(whole.style, { maxWidth: 'none', position: 'absolute', visibility: 'hidden' });
          letters.parentElement.append(whole);
          const need = whole.getBoundingClientRect().width;
          whole.remove();
          return {
            name,
            size: cell.dataset.size,
            text: letters.textContent,
            cut: need > letters.getBoundingClientRect().width + 0.05,
            inside: drawn.left >= round.left - 0.5 && drawn.right <= round.right + 0.5,
            font: parseFloat(getComputedStyle(letters).fontSize),
          };
        });
      }),
    );
    assert.equal(shown.length, Object.keys(expected).length * 8);
    for (const { name, size, text, cut, inside, font } of shown) {
      const [compact, full, sphere] = expected[name];
      const want = size.startsWith('spotify') ? sphere : ['lg', 'xl'].includes(size) ? full : compact;
      assert.deepEqual({ text, cut, inside }, { text: want, cut: false, inside: true }, `${name} at ${size} (${font}px)`);
      assert.ok(font >= 7, `${name} at ${size}: ${font}px is readable`);
    }
  });

  it('follows a drag on the bar, keeps the card closed and springs back to the value', async () => {
    await until('the bar settles on 62%', () => document.querySelector('.cyber-bar-value')?.textContent === '62%');
    // Measured once in view: a press outside the viewport reaches nothing.
    await page.locator('.push-bar-track').scrollIntoViewIfNeeded();
    const track = await page.locator('.push-bar-track').boundingBox();
    const y = track.y + track.height / 2;
    await page.mouse.move(track.x + track.width * 0.1, y);
    await page.mouse.down();
    await page.mouse.move(track.x + track.width * 0.95, y, { steps: 6 });
    assert.equal(await barFigure(), '95%');
    assert.match(await page.locator('.cyber-bar').getAttribute('class'), /is-pushing/);
    assert.equal(await page.locator('.cyber-bar').getAttribute('aria-valuenow'), '62', 'the true value stays');
    await page.mouse.up();
    assert.match(await page.locator('.cyber-bar').getAttribute('class'), /is-snapping/);
    await until('the bar springs back to 62%', () => {
      const bar = document.querySelector('.cyber-bar');
      return bar.querySelector('.cyber-bar-value').textContent === '62%' && !bar.className.includes('is-snapping');
    });
    assert.equal(await page.locator('.widget-lab-clickable').getAttribute('data-opened'), '0', 'the card did not open');
  });

  it('draws the ring with its loss arc and springs it back after a drag', async () => {
    const circumference = 2 * Math.PI * 30;
    const arcOf = (selector) =>
      page.locator(selector).evaluate((c) => ({
        length: parseFloat(c.getAttribute('stroke-dasharray')),
        shown: c.style.display !== 'none',
      }));
    await until('the ring settles', () =>
      Math.abs(parseFloat(document.querySelector('.lab-ring-loss .coverage-ring-arc').getAttribute('stroke-dasharray')) - 0.9 * 2 * Math.PI * 30) < 0.01,
    );
    const loss = await arcOf('.lab-ring-loss .coverage-ring-loss');
    assert.ok(loss.shown && Math.abs(loss.length - 0.1 * circumference) < 0.01, `loss arc ${loss.length}`);
    assert.equal((await arcOf('.lab-ring-plain .coverage-ring-loss')).shown, false);

    const ring = await page.locator('.lab-ring-loss').boundingBox();
    await page.mouse.move(ring.x + ring.width / 2, ring.y + ring.height - 2);
    await page.mouse.down();
    const held = await arcOf('.lab-ring-loss .coverage-ring-arc');
    assert.ok(Math.abs(held.length - 0.5 * circumference) < 0.05 * circumference, `held at ${held.length}`);
    await page.mouse.up();
    await until('the ring springs back to 90', () =>
      Math.abs(parseFloat(document.querySelector('.lab-ring-loss .coverage-ring-arc').getAttribute('stroke-dasharray')) - 0.9 * 2 * Math.PI * 30) < 0.01 &&
      !document.querySelector('.lab-ring-loss').className.includes('is-snapping'),
    );
  });

  it('crushes the equaliser bars under the pointer and hides the hint for good', async () => {
    const eq = await page.locator('[data-lab=equalizer] .push-eq:not(.rail-eq)').boundingBox();
    assert.equal(await page.locator('.push-eq-hint').textContent(), 'écrase-moi');
    await page.mouse.move(eq.x + eq.width / 2, eq.y + eq.height - 1);
    await page.mouse.down();
    await page.waitForTimeout(700);
    const crushed = await eqHeights();
    await page.mouse.up();
    const middle = crushed[11];
    assert.ok(middle < 15, `middle bar at ${middle}%`);
    assert.ok(crushed[0] > middle + 10, `edge bar at ${crushed[0]}%`);
    assert.equal(await page.locator('.push-eq-hint').count(), 0);
    const before = await eqHeights();
    await page.waitForTimeout(200);
    assert.notDeepEqual(await eqHeights(), before, 'the bars keep swaying');
  });

  it('ends the typewriter and the scramble on their text', async () => {
    await until('the text is typed', (text) => document.querySelector('.lab-typewriter [aria-hidden]').textContent === text, typewriterText);
    const title = page.locator('.lab-scramble');
    await title.hover();
    await page.waitForTimeout(80);
    assert.notEqual(await title.textContent(), 'Fichiers locaux', 'scrambled while hovered');
    await until('the title settles', () => document.querySelector('.lab-scramble').textContent === 'Fichiers locaux');
    await page.locator('.lab-counter').click();
    await until('the counter reaches 1334', () => document.querySelector('.lab-counter').textContent === '1334 pistes');
  });

  it('places the runway hero by percent', async () => {
    const cases = [
      { percent: '0', mode: 'idle', left: '8%' },
      { percent: '50', mode: 'run', left: '50%' },
      { percent: '100', mode: 'win', left: '92%' },
      { percent: 'null', mode: 'idle', left: '8%' },
    ];
    for (const c of cases) {
      const strip = page.locator(`.widget-lab-runway[data-percent="${c.percent}"] .term-pixel`);
      assert.equal(await strip.getAttribute('data-mode'), c.mode, c.percent);
      assert.equal(await strip.locator('.term-pixel-hero').evaluate((h) => h.style.left), c.left, c.percent);
    }
    assert.equal(await page.locator('.widget-lab-runway[data-percent="50"] .term-pixel').getAttribute('title'), '50%');
    const hero = page.locator('.widget-lab-runway[data-percent="50"] .term-pixel-hero');
    const frames = new Set();
    for (let i = 0; i < 6; i++) {
      frames.add(await hero.innerHTML());
      await page.waitForTimeout(90);
    }
    assert.ok(frames.size > 1, 'the running hero changes frames');
  });

  const hidings = [
    {
      name: 'the document is hidden',
      set: (hidden) => {
        if (hidden) Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
        else delete document.hidden;
        document.dispatchEvent(new Event('visibilitychange'));
      },
    },
    {
      name: 'its screen is hidden but still mounted',
      set: (hidden) => {
        for (const name of ['canvas', 'equalizer']) document.querySelector(`[data-lab=${name}]`).style.display = hidden ? 'none' : '';
      },
    },
  ];
  for (const hiding of hidings) {
    it(`stops drawing while ${hiding.name}`, async () => {
      await page.evaluate(hiding.set, true);
      await page.waitForTimeout(100);
      const orbit = await canvasPicture('.orbit-field canvas');
      const bars = await eqHeights();
      await page.waitForTimeout(300);
      assert.equal(await canvasPicture('.orbit-field canvas'), orbit);
      assert.deepEqual(await eqHeights(), bars);
      await page.evaluate(hiding.set, false);
      await page.waitForTimeout(200);
      assert.notDeepEqual(await eqHeights(), bars, 'the bars sway again once shown');
    });
  }

  it('keeps fewer than 200 rows of the 50,000 in the page while scrolling', async () => {
    await page.getByRole('button', { name: 'Monter la liste' }).click();
    const list = page.locator('.widget-lab-virtual');
    await list.waitFor();
    for (const top of [0, 84 * 1000, 84 * 25_000, 84 * 40_000, 84 * 50_000]) {
      await list.evaluate((el, top) => {
        el.scrollTop = top;
      }, top);
      await page.waitForTimeout(50);
      const { count, firstVisible } = await list.evaluate((el) => {
        const rows = [...el.querySelectorAll('[role=listitem]')];
        const box = el.getBoundingClientRect();
        const visible = rows.find((r) => r.getBoundingClientRect().bottom > box.top + 1);
        return { count: rows.length, firstVisible: visible?.textContent };
      });
      assert.ok(count > 0 && count < 200, `${count} rows at ${top}`);
      const expected = Math.min(Math.floor(top / 84), 50_000 - Math.ceil(480 / 84)) + 1;
      assert.match(firstVisible, new RegExp(`^Piste ${expected} `), `at ${top}`);
    }
    assert.equal(await list.getByText('Piste 50000 —', { exact: false }).count(), 1);
  });
});

describe('the widget lab under reduced motion', () => {
  it('stands still: text whole at once, still bars and runway, no bounce', async () => {
    await openLab({ reducedMotion: 'reduce' });
    assert.equal(await page.locator('.lab-typewriter [aria-hidden]').first().textContent(), typewriterText);
    assert.equal(await page.locator('.lab-counter').textContent(), '1234 pistes');
    assert.equal(await barFigure(), '62%');

    const bars = await eqHeights();
    const hero = await page.locator('.widget-lab-runway[data-percent="50"] .term-pixel-hero').innerHTML();
    const orbit = await canvasPicture('.orbit-field canvas');
    const avatar = await canvasPicture('.profile-aura canvas');
    await page.waitForTimeout(600);
    assert.deepEqual(await eqHeights(), bars, 'equaliser');
    assert.equal(await page.locator('.widget-lab-runway[data-percent="50"] .term-pixel-hero').innerHTML(), hero, 'runway');
    assert.equal(await canvasPicture('.orbit-field canvas'), orbit, 'orbit');
    assert.equal(await canvasPicture('.profile-aura canvas'), avatar, 'avatar');

    await page.locator('.lab-scramble').hover();
    await page.waitForTimeout(60);
    assert.equal(await page.locator('.lab-scramble').textContent(), 'Fichiers locaux');

    // Measured once in view: a press outside the viewport reaches nothing.
    await page.locator('.push-bar-track').scrollIntoViewIfNeeded();
    const track = await page.locator('.push-bar-track').boundingBox();
    await page.mouse.move(track.x + track.width * 0.2, track.y + track.height / 2);
    await page.mouse.down();
    // Within a point or two of where the pointer went: the rounding of the track edge is not the point here.
    await until('the bar follows the pointer', () => {
      const figure = parseInt(document.querySelector('.cyber-bar-value').textContent, 10);
      return figure >= 17 && figure <= 23;
    });
    await page.mouse.up();
    // Back at once: no snapping phase, and the figure returns within a few frames.
    assert.doesNotMatch(await page.locator('.cyber-bar').getAttribute('class'), /is-snapping/);
    await until('the bar shows 62% again', () => document.querySelector('.cyber-bar-value').textContent === '62%', undefined, 1000);
    assert.deepEqual(pageErrors, []);
  });
});
