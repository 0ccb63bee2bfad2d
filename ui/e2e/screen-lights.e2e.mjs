// The moving lights of the home, local and Spotify screens as a person sees them, in Chromium
// against --serve: the frame light turning along a card's edge while the card itself stays still,
// a light large enough to reach the corners at every angle, and the active rail button's glow.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectErrors, launchBrowser, startServe, stopServe } from './harness.mjs';
import { createFirstUser, waitForView } from './frame.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-lights-'));
let server;
let context;
let page;
let pageErrors;
let address;

before(async () => {
  ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
  let aborted;
  ({ context, page, aborted } = await launchBrowser(join(root, 'chromium'), { viewport: { width: 1440, height: 900 } }));
  ({ pageErrors } = collectErrors(page, (url) => aborted.has(url)));
  await page.goto(address);
  await createFirstUser(page, 'Lumen');
  await page.locator('.home-title').waitFor();
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});

/**
 * The RGBA bytes of a screenshot of `clip` in `shown` (the suite's page unless named), decoded
 * there from the PNG and brought back as base64: a list of numbers that long takes seconds to pass.
 */
async function pixels(clip, shown = page) {
  const png = (await shown.screenshot({ clip })).toString('base64');
  const shot = await shown.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = new OffscreenCanvas(img.width, img.height);
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const bytes = g.getImageData(0, 0, img.width, img.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { width: img.width, height: img.height, data: btoa(text) };
  }, png);
  return { ...shot, data: Buffer.from(shot.data, 'base64') };
}

/**
 * How far two shots differ on the card's 2 px edge and inside it (12 px in from the edge), and the
 * most one pixel of the edge changed (the light's own brightness, not a faint fringe of it).
 */
function edgeAndInside(a, b) {
  let edge = 0;
  let inside = 0;
  let peak = 0;
  for (let y = 0; y < a.height; y++) {
    for (let x = 0; x < a.width; x++) {
      const at = (y * a.width + x) * 4;
      const d = Math.abs(a.data[at] - b.data[at]) + Math.abs(a.data[at + 1] - b.data[at + 1]) + Math.abs(a.data[at + 2] - b.data[at + 2]);
      const fromEdge = Math.min(x, y, a.width - 1 - x, a.height - 1 - y);
      if (fromEdge <= 2) {
        edge += d;
        peak = Math.max(peak, d);
      } else if (fromEdge >= 12) inside += d;
    }
  }
  return { edge, inside, peak };
}

describe('the home floor', () => {
  // What the floor's canvas shows: its pixels' opacity, row by row from the top.
  const floorRows = () =>
    page.locator('.cyber-floor canvas').evaluate((canvas) => {
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      return Array.from({ length: canvas.height }, (_, y) => {
        let sum = 0;
        for (let x = 0; x < canvas.width; x++) sum += data[(y * canvas.width + x) * 4 + 3];
        return sum;
      });
    });

  it('runs its lines toward the viewer, fading out toward the top, and stands still under reduced motion', async () => {
    const first = await floorRows();
    const fifth = Math.floor(first.length * 0.2);
    assert.equal(first.slice(0, fifth).reduce((a, b) => a + b, 0), 0, 'nothing in the top fifth');
    assert.ok(first.slice(-fifth).every((sum) => sum > 0), 'lines across the whole bottom fifth');
    await page.waitForTimeout(1200); // a sixth of a cell
    assert.notDeepEqual(await floorRows(), first, 'the lines moved');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.waitForTimeout(100);
    const still = await floorRows();
    await page.waitForTimeout(600);
    assert.deepEqual(await floorRows(), still);
    await page.emulateMedia({ reducedMotion: 'no-preference' });
  });
});

describe('the frame light of a card', () => {
  it('turns along the edge of a home module card while the card inside stays as it was; not with frames off', async () => {
    await page.mouse.move(1430, 890); // the drawn cursor far from the cards
    await page.waitForTimeout(1200); // entrances over
    const box = await page.locator('.module-card.is-spotify').boundingBox();
    const clip = { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(box.width), height: Math.round(box.height) };
    const change = async () => {
      const first = await pixels(clip);
      await page.waitForTimeout(900); // a sixth of its turn
      return edgeAndInside(first, await pixels(clip));
    };
    // A starved machine may hand back one frame for both shots: the light is given a few turns
    // of the wait to show it moved, and the card inside must stay as it was in every one.
    let turning = await change();
    for (let tries = 1; tries < 4 && turning.edge <= 150; tries++) {
      assert.equal(turning.inside, 0);
      turning = await change();
    }
    assert.ok(turning.edge > 150, `the edge changed by ${turning.edge}`);
    // The ring lies on the card's border in full: gold and mint at the mid level, well above the
    // border's own grey (a ring clipped by the card would leave a fringe of a few levels).
    assert.ok(turning.peak > 120, `the brightest change of the edge: ${turning.peak}`);
    assert.equal(turning.inside, 0);
    await page.evaluate(() => document.documentElement.setAttribute('data-fx-frames', 'off'));
    assert.deepEqual(await change(), { edge: 0, inside: 0, peak: 0 });
    await page.evaluate(() => document.documentElement.removeAttribute('data-fx-frames'));
    // Every effect off, the light stands still; on again, it turns again.
    await page.evaluate(() => document.documentElement.setAttribute('data-fx-perf', 'on'));
    await page.waitForTimeout(100);
    assert.equal((await change()).edge, 0);
    await page.evaluate(() => document.documentElement.removeAttribute('data-fx-perf'));
    turning = await change();
    for (let tries = 1; tries < 4 && turning.edge <= 150; tries++) turning = await change();
    assert.ok(turning.edge > 150, `the edge changed by ${turning.edge} once the effects came back`);
  });

  it('is large enough to reach every corner of its surface at every angle, on each screen, its pieces turning as one', async () => {
    // Each piece of the ring shows its own copy of the light: every copy must cover the rim and
    // stand at the same angle, or the ring breaks where two pieces meet.
    const uncovered = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.spin-rim')]
          .filter((rim) => rim.offsetParent !== null)
          .map((rim) => {
            // A drawn rim (a tilting card's) strokes the whole ring on its canvas, turned as its clock is.
            const canvas = rim.querySelector(':scope > .spin-rim-canvas');
            if (canvas) {
              const clock = rim.querySelector('.spin-rim-clock');
              return {
                rim: rim.parentElement.className,
                short: canvas.offsetWidth !== rim.offsetWidth || canvas.offsetHeight !== rim.offsetHeight || canvas.width < rim.offsetWidth,
                turning: clock.getAnimations().some((a) => a.playState === 'running'),
              };
            }
            const lights = [...rim.querySelectorAll('.spin-rim-light')].filter((light) => light.offsetParent !== null);
            const diagonal = Math.hypot(rim.offsetWidth, rim.offsetHeight);
            const turning = lights.every((light) => light.getAnimations().some((a) => a.playState === 'running'));
            // The angle each copy stands at on screen: its own turn and its piece's, in degrees.
            const turnOf = (el) => {
              const m = new DOMMatrix(getComputedStyle(el).transform);
              return (Math.atan2(m.b, m.a) * 180) / Math.PI;
            };
            const angles = lights.map((light) => (turnOf(light) + turnOf(light.parentElement) + 720) % 360);
            const apart = Math.max(...angles.map((a) => Math.min(Math.abs(a - angles[0]), 360 - Math.abs(a - angles[0]))));
            return {
              rim: rim.parentElement.className,
              short: lights.length === 0 || lights.some((light) => Math.min(light.offsetWidth, light.offsetHeight) < diagonal),
              turning: turning && apart < 1,
            };
          }),
      );
    const home = await uncovered();
    assert.ok(home.length >= 3, 'two module cards and the rail carry a frame light');
    assert.deepEqual(home.filter((r) => r.short || !r.turning), []);
    for (const [name, view] of [
      ['Analyser et classer la musique sur ton PC', 'local'],
      ['Importer tes likes pour enrichir le dictionnaire de genres', 'spotify'],
    ]) {
      await page.getByRole('button', { name }).click();
      await waitForView(page, view);
      assert.deepEqual((await uncovered()).filter((r) => r.short || !r.turning), []);
    }
  });

  it('goes dark and still with the frames effect off, and still with every effect off', async () => {
    const look = () =>
      page.evaluate(() => {
        const rim = document.querySelector('.rail .spin-rim');
        const turning = [...rim.querySelectorAll('.spin-rim-light')]
          .filter((light) => light.offsetParent !== null)
          .map((light) => light.getAnimations().length > 0);
        return {
          shown: getComputedStyle(rim).display !== 'none' && rim.offsetParent !== null,
          turning: turning.every(Boolean) ? true : turning.some(Boolean) ? 'in part' : false,
        };
      });
    assert.deepEqual(await look(), { shown: true, turning: true });
    await page.evaluate(() => document.documentElement.setAttribute('data-fx-perf', 'on'));
    assert.deepEqual(await look(), { shown: true, turning: false });
    await page.evaluate(() => document.documentElement.removeAttribute('data-fx-perf'));
  });
});

describe('the glow of a home module card under the pointer', () => {
  // Where the window paints without a GPU the glow is a layer of its own that fades by its
  // opacity: the glow a person sees around the card is the same, it still comes and goes gently,
  // and the card's own shadow has no transition to run while its tilt follows the pointer.
  it('comes around the card as it does with a GPU, and fades in and out by a layer of its own without one', async () => {
    await page.getByRole('button', { name: 'Retour à l’écran d’accueil' }).click();
    const card = page.locator('.module-card.is-local');
    await card.waitFor();
    await page.waitForTimeout(1200); // entrances over
    const box = await card.boundingBox();
    // A band just beside the card, where only its glows light the page (the card lifts under the
    // pointer, but does not move sideways); the loops, the breathing glow among them, hold the still
    // picture they have without a GPU.
    const band = { x: Math.round(box.x + box.width + 3), y: Math.round(box.y + 40), width: 10, height: Math.round(box.height - 80) };
    const glow = async () => (await pixels(band)).data.reduce((sum, v, i) => (i % 4 === 3 ? sum : sum + v), 0);
    await page.evaluate(() => {
      for (const a of document.getAnimations())
        if (a instanceof CSSAnimation && a.effect.getComputedTiming().iterations === Infinity) a.cancel();
    });
    const hovered = async () => {
      await page.mouse.move(1430, 890);
      await page.waitForTimeout(700);
      const rest = await glow();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForTimeout(700);
      return { rest, full: await glow() };
    };
    const withGpu = await hovered();
    await page.evaluate(() => document.documentElement.setAttribute('data-paint', 'software'));
    try {
      const without = await hovered();
      const own = await card.evaluate((el) => {
        const layer = getComputedStyle(el, '::after');
        return { shadow: getComputedStyle(el).boxShadow, moves: getComputedStyle(el).transitionProperty, fade: `${layer.transitionProperty} ${layer.transitionDuration}` };
      });
      assert.deepEqual(own, { shadow: 'none', moves: 'transform, border-color', fade: 'opacity, visibility 0.3s, 0.3s' });
      for (const seen of [withGpu, without]) assert.ok(seen.full > seen.rest * 1.5, JSON.stringify(seen));
      const lit = (seen) => seen.full - seen.rest;
      // With nothing else lighting the band, the layer's glow reads about a tenth brighter there
      // than the card's own shadow (a breathing frame glow at rest used to hide it).
      assert.ok(Math.abs(lit(without) - lit(withGpu)) < 0.15 * lit(withGpu), JSON.stringify({ withGpu, without }));
      await page.mouse.move(1430, 890);
      await page.waitForTimeout(700);
      assert.ok(Math.abs((await glow()) - without.rest) < 0.05 * lit(without), 'it goes again');
    } finally {
      await page.evaluate(() => {
        document.documentElement.removeAttribute('data-paint');
        for (const a of document.getAnimations()) if (a instanceof CSSAnimation) a.play();
      });
    }
  });
});

describe('the copy of the home behind the gate', () => {
  // Where the window paints without a GPU the copy is painted once into a picture, blurred, which
  // a canvas shows in its place: what a person sees behind the gate is the copy as its own filter
  // draws it with a GPU.
  it('shows through the gate as its filter draws it, from a picture painted once without a GPU', async () => {
    const gateOf = async (software) => {
      const shown = await context.newPage();
      if (software)
        await shown.addInitScript(() =>
          new MutationObserver((_, watch) => {
            if (!document.documentElement) return;
            document.documentElement.setAttribute('data-paint', 'software');
            watch.disconnect();
          }).observe(document, { childList: true }),
        );
      await shown.goto(address);
      await shown.locator(software ? '.stage-ghost-picture.is-drawn' : '.user-gate.is-dressed').waitFor();
      await shown.waitForTimeout(800);
      // Only the copy: the gate over it and the rail beside it are left out of the shot.
      await shown.addStyleTag({ content: '.user-gate { visibility: hidden !important; }' });
      await shown.mouse.move(1430, 890);
      await shown.waitForTimeout(300);
      return shown;
    };
    const withGpu = await gateOf(false);
    const without = await gateOf(true);
    // At the window's size, then again once it has been made smaller (the picture is painted anew).
    const compare = async () => {
      const stage = await without.locator('.stage').evaluate((el) => {
        const box = el.getBoundingClientRect();
        const copy = getComputedStyle(el.querySelector('.stage-ghost'));
        const picture = el.querySelector('.stage-ghost-picture');
        const canvas = picture.getBoundingClientRect();
        return {
          clip: { x: Math.round(box.x), y: Math.round(box.y), width: el.clientWidth, height: el.clientHeight },
          copy: `${copy.visibility} ${copy.filter}`,
          canvas: [canvas.x - box.x, canvas.y - box.y, canvas.width - el.clientWidth, canvas.height - el.clientHeight],
          scrolls: [el.scrollWidth - el.clientWidth, el.scrollHeight - el.clientHeight],
          // The picture's strongest light: the title's, through the copy's opacity.
          light: picture
            .getContext('2d')
            .getImageData(0, 0, picture.width, picture.height)
            .data.reduce((most, v, i) => (i % 4 === 3 ? Math.max(most, v) : most), 0),
        };
      });
      assert.deepEqual(
        { copy: stage.copy, canvas: stage.canvas, scrolls: stage.scrolls },
        { copy: 'hidden none', canvas: [0, 0, 0, 0], scrolls: [0, 0] },
      );
      const [a, b] = [await pixels(stage.clip, withGpu), await pixels(stage.clip, without)];
      let most = 0;
      let apart = 0;
      for (let i = 0; i < a.data.length; i++) {
        if (i % 4 === 3) continue;
        const d = Math.abs(a.data[i] - b.data[i]);
        most = Math.max(most, d);
        if (d > 3) apart++;
      }
      // The picture holds the copy's light, and each pixel is within a few levels of the filter's.
      assert.ok(stage.light > 30, `the picture's light: ${stage.light}`);
      assert.ok(most <= 8 && apart < 0.002 * a.data.length, JSON.stringify({ most, apart }));
    };
    try {
      await compare();
      for (const shown of [withGpu, without]) await shown.setViewportSize({ width: 1024, height: 700 });
      await without.waitForTimeout(1200);
      await compare();
    } finally {
      await withGpu.close();
      await without.close();
    }
  });
});

describe('the active rail button', () => {
  it('breathes its glow while shown, and shows none once it stands still', async () => {
    const glow = () =>
      page.evaluate(() => {
        const before = getComputedStyle(document.querySelector('.rail-btn[aria-current="page"]'), '::before');
        return { opacity: Number(before.opacity), shadow: before.boxShadow };
      });
    const seen = [];
    for (let i = 0; i < 6; i++) {
      seen.push(await glow());
      await page.waitForTimeout(280);
    }
    assert.ok(seen.every((g) => g.shadow.includes('rgba(125, 255, 212')), 'a mint glow');
    const opacities = seen.map((g) => g.opacity);
    assert.ok(Math.max(...opacities) - Math.min(...opacities) > 0.1, `breathing: ${opacities.join(' ')}`);
    await page.evaluate(() => document.documentElement.setAttribute('data-fx-perf', 'on'));
    assert.equal((await glow()).opacity, 0);
    await page.evaluate(() => document.documentElement.removeAttribute('data-fx-perf'));
    assert.deepEqual(pageErrors, []);
  });
});
