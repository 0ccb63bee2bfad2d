// The local library screens of the debug build's screen lab in Chromium, against the real core:
// pick (refused, empty, music), the plan and its special rows, the history, reload, rescan, forget.
// Run by tests/suites/30-browser (TUNEGROVE_BINARY names the debug binary).

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { sineWav, taggedFlac, taggedMp3 } from './audio.mjs';
import { collectErrors, drawnEqualizer, launchBrowser, shootSizes, startServe, stopServe, unstyledClasses } from './harness.mjs';

const binary = process.env.TUNEGROVE_BINARY;
const root = mkdtempSync(join(tmpdir(), 'tunegrove-local-'));
const music = join(root, 'Musique');
const empty = join(root, 'Vide');
const secret = join(root, '.ssh');

/** A handful of tagged files: a duplicate pair, one of exactly 180 s, one without genre. */
function makeLibrary() {
  mkdirSync(music, { recursive: true });
  mkdirSync(empty, { recursive: true });
  mkdirSync(secret, { recursive: true });
  sineWav(music, 'short.wav', 3, 440);
  sineWav(music, 'long.wav', 180, 330);
  const mp3 = (file, title, artist, genre) => taggedMp3(music, file, 'short.wav', { title, artist, genre });
  mp3('Midnight Drive.mp3', 'Midnight Drive', 'Nova Sky', 'Electronic');
  mp3('Midnight Drive (1).mp3', 'Midnight Drive', 'Nova Sky', 'Electronic');
  mp3('Neon Lights.mp3', 'Neon Lights', 'Nova Sky', 'Electronic');
  mp3('Stone River.mp3', 'Stone River', 'The Pebbles', 'Rock');
  mp3('Lost Song.mp3', 'Lost Song', 'Nobody Known');
  taggedFlac(music, 'Long Take.flac', 'long.wav', { title: 'Long Take', artist: 'The Pebbles', genre: 'Rock' });
  rmSync(join(music, 'short.wav'));
  rmSync(join(music, 'long.wav'));
}

const viewport = { width: 1400, height: 1000 };
const shoot = (name, options) => shootSizes(page, `local-${name}`, options);

let server;
let context;
let page;
let origin;
let pageErrors;
let consoleErrors;

const post = (path, body) =>
  page.evaluate(
    ([path, body]) =>
      fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.json()),
    [path, body],
  );

async function openLab(view = 'local') {
  await page.goto(`${origin}/#screen-lab/${view}?keep-all`);
  await page.reload();
  await page.locator('.screen-lab').waitFor();
}

const localScreen = () => page.locator('[data-screen=local]');
/** Every command the page sends, as it reaches the core's invoke address. */
const sent = [];
const toastTitles = () => page.locator('.toast-title').allTextContents();

/** The danger colour of the style sheet, as computed. */
const dangerColour = () =>
  page.evaluate(() => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--danger)';
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  });

/**
 * The hero ring's loss arc as drawn: shown or not, its stroke, its box, the share of the turn it
 * covers, and whether its middle lies on the screen outside the mint arc (the part of the turn,
 * clockwise from the top, that the share covers), so that it is seen and not under the share.
 */
const lossArc = () =>
  localScreen()
    .locator('.kpi-hero .coverage-ring')
    .evaluate((ring) => {
      const arc = ring.querySelector('.coverage-ring-loss');
      const share = ring.querySelector('.coverage-ring-arc');
      const turnOf = (circle) => {
        const [length, gap] = getComputedStyle(circle).strokeDasharray.split(/[ ,]+/).map(parseFloat);
        return { length, turn: length / (length + gap) };
      };
      const style = getComputedStyle(arc);
      const { length, turn } = turnOf(arc);
      const middle = arc.getPointAtLength(length / 2).matrixTransform(arc.getScreenCTM());
      const box = ring.getBoundingClientRect();
      const [cx, cy] = [box.left + box.width / 2, box.top + box.height / 2];
      // Clockwise from the top, as a part of the turn.
      const at = ((Math.atan2(middle.x - cx, cy - middle.y) / (2 * Math.PI)) + 1) % 1;
      const arcBox = arc.getBoundingClientRect();
      return {
        shown: style.display !== 'none',
        stroke: style.stroke,
        box: { width: arcBox.width, height: arcBox.height },
        drawn: turn,
        clearOfShare: at > turnOf(share).turn,
      };
    });

async function pick(folder) {
  await post('/__tunegrove/test/folder-answers', { answers: [folder] });
  await localScreen().getByRole('button', { name: /^Choisir (un dossier de musique|un autre dossier)/ }).click();
}

before(async () => {
  makeLibrary();
  let address;
  ({ server, address } = await startServe(binary, root));
  ({ context, page } = await launchBrowser(join(root, 'chromium'), { viewport }));
  ({ consoleErrors, pageErrors } = collectErrors(page, (source) => !source.startsWith('http://127.0.0.1')));
  await page.route('**/__tunegrove/invoke', (route) => {
    sent.push(route.request().postDataJSON()?.cmd);
    return route.continue();
  });
  await page.goto(address);
  origin = new URL(address).origin;
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});

describe('the local library screen', () => {
  it('starts empty and refuses a sensitive folder without asking the core', async () => {
    await openLab();
    await localScreen().getByRole('heading', { name: 'Par où commencer ?' }).waitFor();
    const empty = await localScreen().locator('.local-empty').evaluate((section) => {
      const box = (el) => el.getBoundingClientRect();
      const picture = box(section.querySelector('.empty-visual'));
      const heading = box(section.querySelector('h2'));
      const text = box(section.querySelector('.empty-text'));
      const rings = [...section.querySelectorAll('.empty-visual > *')].filter((el) => getComputedStyle(el).animationName.includes('ring-breathe'));
      const step = section.querySelector('ol li');
      const range = document.createRange();
      range.selectNodeContents(step);
      return {
        pictureHeight: picture.height,
        pictureAboveHeading: picture.bottom <= heading.top + 0.5,
        headingOverText: Math.abs(heading.left + heading.width / 2 - (text.left + text.width / 2)) < 2 && heading.bottom <= text.top + 0.5 && text.top - heading.bottom < 40,
        picture: { left: picture.left, right: picture.right },
        rings: rings.length,
        stepTextFromMarker: range.getBoundingClientRect().left - box(step).left,
      };
    });
    assert.ok(empty.pictureHeight <= 140, `picture ${empty.pictureHeight}px tall`);
    assert.ok(empty.pictureAboveHeading, 'the picture stays above the heading');
    assert.ok(empty.headingOverText, '"Par où commencer ?" stands over its paragraph');
    const eq = await localScreen().locator('.local-empty .empty-eq').evaluate(drawnEqualizer, 16);
    const thinnestBar = Math.min(...eq.bars.map((bar) => bar.width));
    assert.ok(thinnestBar >= 2, `bars ${thinnestBar}px wide`);
    assert.ok(eq.left >= empty.picture.left && eq.right <= empty.picture.right, 'the equaliser sits inside the rings');
    assert.equal(empty.rings, 2);
    assert.ok(empty.stepTextFromMarker < 4, `a step's text starts ${empty.stepTextFromMarker}px from its number`);
    await shoot('empty');
    await pick(secret);
    await localScreen().getByRole('alert').filter({ hasText: 'Ce chemin n’est pas autorisé.' }).waitFor();
    assert.ok(!sent.includes('scan_local_library'));
    assert.ok((await toastTitles()).includes('Analyse interrompue'));
  });

  it('scans a folder into the summary, the next steps and the plan', async () => {
    await pick(music);
    await localScreen().getByRole('region', { name: 'Résumé de l’analyse' }).waitFor({ timeout: 60_000 });
    await localScreen().getByRole('heading', { name: 'Que faire ensuite ?' }).waitFor();
    // The same observer sees an allowed folder reach the core.
    assert.equal(sent.filter((cmd) => cmd === 'scan_local_library').length, 1);
    assert.ok((await toastTitles()).includes('1 doublon écarté'));
    const names = await localScreen().locator('.folder-row .folder-name').allTextContents();
    assert.equal(names[0], 'Coupés à 3:00');
    assert.equal(names[1], 'Doublons');
    assert.ok(names.includes('Sans genre'), names.join(', '));
    assert.ok(names.length >= 4, names.join(', '));
    assert.equal(
      await localScreen().locator('.folder-row.is-skip .folder-meta').textContent(),
      'Exclus du tri, du comptage et de l’import',
    );
    assert.match(await localScreen().getByRole('button', { name: /^Classer manuellement \(1\)/ }).textContent(), /\(1\)/);
  });

  it('shows the share, the loss and the ring over the counted tracks, and the scan toast the same share', async () => {
    const toast = (await toastTitles()).find((t) => /% classés utiles/.test(t)) ?? '';
    const hero = localScreen().locator('.kpi-hero');
    const value = hero.locator('.kpi-value');
    // The counter runs up to its value before it rests.
    await page.waitForFunction((el) => /^\d+%$/.test(el.textContent) && el.dataset.rest !== 'no', await value.elementHandle());
    await page.waitForTimeout(1500);
    // Six counted tracks: three classified, a copy and a track of 3:00 lost, one without genre.
    assert.equal(toast, '50% classés utiles · 1 sans genre');
    assert.equal(await value.textContent(), '50%');
    assert.equal(await hero.locator('.kpi-label').textContent(), 'Déjà classés sur 6 titres comptés');
    assert.match(await hero.locator('.kpi-loss').textContent(), /^33% de perte · /);
    const ring = await lossArc();
    assert.deepEqual([ring.shown, ring.stroke], [true, await dangerColour()]);
    assert.ok(ring.box.width > 10 && ring.box.height > 10, `loss arc box ${JSON.stringify(ring.box)}`);
    assert.ok(Math.abs(ring.drawn - 0.33) < 0.01, `loss arc over ${ring.drawn} of the turn`);
    assert.ok(ring.clearOfShare, 'the loss arc lies where the share leaves the turn, not under it');
  });

  it('frames each summary card with its rim on the card’s edge, at the window size and the smallest', async () => {
    for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
      await page.setViewportSize(size);
      await page.waitForTimeout(300);
      const cards = await localScreen()
        .getByRole('region', { name: 'Résumé de l’analyse' })
        .evaluate((grid) =>
          [...grid.querySelectorAll('.kpi')].map((card) => {
            const box = card.getBoundingClientRect();
            const rim = card.querySelector('.spin-rim').getBoundingClientRect();
            const [cx, cy] = [box.left + box.width / 2, box.top + box.height / 2];
            const near = (a, b) => Math.abs(a - b) <= 1;
            // A piece of the light crossing the card's middle, across or down, stands on the edge it runs along.
            const astray = [...card.querySelectorAll('.spin-rim-piece')]
              .map((piece) => piece.getBoundingClientRect())
              .filter(
                (r) =>
                  (r.left < cx && r.right > cx && !near(r.top, box.top) && !near(r.bottom, box.bottom)) ||
                  (r.top < cy && r.bottom > cy && !near(r.left, box.left) && !near(r.right, box.right)),
              ).length;
            const sides = (r) => [r.left, r.top, r.right, r.bottom].map(Math.round);
            return { label: card.querySelector('.kpi-label').textContent, card: sides(box), rim: sides(rim), astray };
          }),
        );
      assert.equal(cards.length, 4);
      for (const { label, card, rim, astray } of cards) {
        assert.deepEqual(rim, card, `${size.width} px, ${label}: rim ${rim} on card ${card}`);
        assert.equal(astray, 0, `${size.width} px, ${label}: a piece of the rim crosses the card`);
      }
    }
    await page.setViewportSize(viewport);
    await shoot('summary', { fullPage: false });
  });

  it('takes an excluded 3:00 track out of its genre folder and puts it back with its mark', async () => {
    const rock = localScreen().locator('.folder-row', { hasText: 'Rock' }).first();
    const detail = localScreen().locator('.folder-detail');
    const titles = () => detail.locator('.track-row .track-title').allTextContents();
    await rock.click();
    await detail.getByText('Long Take', { exact: true }).waitFor();
    assert.match(await detail.locator('.track-row', { hasText: 'Long Take' }).locator('.track-artist').textContent(), /3:00 ⚠$/);
    const countBefore = Number(await rock.locator('.folder-count').textContent());
    const panel = localScreen().getByRole('region', { name: 'Exclure de l’import' });
    if ((await panel.locator('.panel-collapse-head').getAttribute('aria-expanded')) !== 'true') await panel.locator('.panel-collapse-head').click();
    const box = panel.getByRole('checkbox', { name: /^Coupés 3:00/ });
    await box.check();
    await page.locator('.toast-title', { hasText: 'Retiré du plan' }).waitFor();
    await localScreen().locator('.folder-row.is-warn').waitFor({ state: 'detached' });
    assert.ok(!(await titles()).includes('Long Take'), (await titles()).join(', '));
    assert.equal(Number(await rock.locator('.folder-count').textContent()), countBefore - 1);
    await box.uncheck();
    await detail.getByText('Long Take', { exact: true }).waitFor();
    assert.equal(Number(await rock.locator('.folder-count').textContent()), countBefore);
    assert.match(await detail.locator('.track-row', { hasText: 'Long Take' }).locator('.track-artist').textContent(), /3:00 ⚠$/);
  });

  it('lays the plan out on one line per label, at the window size and the smallest', async () => {
    for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
      await page.setViewportSize(size);
      await page.waitForTimeout(300);
      const lines = await localScreen().locator('.plan-panel').evaluate((panel) => {
        const linesOf = (el) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
        };
        return [panel.querySelector('.plan-title'), ...panel.querySelectorAll('.sort-toggle-btn')].map((el) => [el.textContent, linesOf(el)]);
      });
      assert.deepEqual(lines, [['Plan des dossiers', 1], ['Plus fournis', 1], ['A → Z', 1]], `${size.width} px: ${JSON.stringify(lines)}`);
    }
    await page.setViewportSize(viewport);
    await shoot('plan');
  });

  it('writes a loss line of 0 % in a plain colour, and a real loss in the danger colour', async () => {
    const panel = localScreen().getByRole('region', { name: 'Exclure de l’import' });
    const line = localScreen().locator('.kpi-hero .kpi-loss');
    const colourOf = (locator) => locator.evaluate((el) => getComputedStyle(el).color);
    const danger = await dangerColour();
    assert.match(await line.textContent(), /^\d+% de perte/);
    assert.equal(await colourOf(line), danger);
    await panel.getByRole('button', { name: /^Tout exclure/ }).click();
    await line.filter({ hasText: /^0% de perte dans la barre · \d+ exclus/ }).waitFor();
    assert.notEqual(await colourOf(line), danger);
    // The copy and the 3:00 track out: four counted tracks, three classified.
    await localScreen().locator('.kpi-hero .kpi-label', { hasText: 'Déjà classés sur 4 titres comptés' }).waitFor();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.kpi-hero .coverage-ring-loss')).display === 'none');
    await shoot('plan-cleaned');
    await panel.getByRole('button', { name: /^Tout réintégrer/ }).click();
    await line.filter({ hasText: /^33% de perte · / }).waitFor();
    // The share springs back to 50 %; the loss arc, drawn against it, ends over a third of the turn.
    await page.waitForFunction(() => {
      const arc = document.querySelector('.kpi-hero .coverage-ring-loss');
      const [length, gap] = getComputedStyle(arc).strokeDasharray.split(/[ ,]+/).map(parseFloat);
      return getComputedStyle(arc).display !== 'none' && Math.abs(length / (length + gap) - 0.33) < 0.01;
    });
    const ring = await lossArc();
    assert.ok(ring.box.width > 10 && ring.box.height > 10 && ring.clearOfShare, JSON.stringify(ring));
  });

  it('shows every fact of the player without an indent, the path whole', async () => {
    const detail = localScreen().locator('.folder-detail');
    await localScreen().locator('.folder-row', { hasText: 'Rock' }).first().click();
    await detail.getByRole('button', { name: 'Écouter Stone River' }).click();
    const player = page.getByRole('dialog', { name: 'Preview piste' });
    await player.waitFor();
    const facts = await player.locator('.player-facts dd').evaluateAll((values) =>
      values.map((dd) => ({ indent: parseFloat(getComputedStyle(dd).marginLeft), cut: dd.scrollWidth > dd.clientWidth + 1, text: dd.textContent })),
    );
    assert.deepEqual(facts.filter((f) => f.indent !== 0), []);
    const path = facts.at(-1);
    assert.equal(path.text, join(music, 'Stone River.mp3'));
    assert.equal(path.cut, false, 'the path reads whole');
    // Without a picture the cover shows its twelve bars, each wide enough to see, inside the cover.
    const cover = player.locator('[aria-hidden=true]').filter({ has: page.locator('i') }).first();
    const bars = await cover.evaluate((row) => {
      const around = row.parentElement.getBoundingClientRect();
      return [...row.children].map((bar) => {
        const box = bar.getBoundingClientRect();
        return { wide: box.width >= 4, tall: box.height >= 4, inside: box.left >= around.left && box.right <= around.right };
      });
    });
    assert.deepEqual(bars, Array(12).fill({ wide: true, tall: true, inside: true }));
    await shoot('player', { fullPage: false });
    await page.keyboard.press('Escape');
    await player.waitFor({ state: 'detached' });
  });

  it('opens the manual triage and the organise dialog over the plan', async () => {
    await localScreen().getByRole('button', { name: /^Classer manuellement/ }).click();
    const triage = page.getByRole('dialog', { name: 'Classement manuel' });
    await triage.waitFor();
    await shoot('triage', { fullPage: false });
    await page.keyboard.press('Escape');
    await triage.waitFor({ state: 'detached' });
    await localScreen().getByRole('button', { name: /^Importer le tri/ }).click();
    const organize = page.getByRole('dialog', { name: 'Importer le tri par genre' });
    await organize.waitFor();
    await shoot('organize', { fullPage: false });
    await page.keyboard.press('Escape');
    await organize.waitFor({ state: 'detached' });
  });

  it('shows the tracks cut at 3:00 and the copies in their own views', async () => {
    await localScreen().locator('.folder-row.is-warn').click();
    const detail = localScreen().locator('.folder-detail');
    await detail.getByRole('heading', { name: 'Coupés à 3:00' }).waitFor();
    assert.equal(await detail.locator('.track-row .track-title').allTextContents().then((t) => t.join('|')), 'Long Take');
    assert.match(await detail.locator('.track-row .track-artist').textContent(), /^The Pebbles · .* · 3:00 ⚠$/);
    await detail.getByRole('button', { name: 'Retirer des autres dossiers (1)' }).click();
    await detail.getByText('Isolés dans le plan · dossier « Coupés à 3:00 » à l’import').waitFor();
    await localScreen().locator('.folder-row.is-skip').click();
    await detail.getByRole('heading', { name: 'Doublons' }).waitFor();
    assert.match(await detail.locator('.track-row .track-artist').textContent(), /^Nova Sky · copie de Midnight Drive\.mp3/);
  });

  it('keeps the analysis in the history, reopens it, and after a reload', async () => {
    assert.deepEqual(await unstyledClasses(page), [], 'classes the style sheet does not know on the plan');
    await page.evaluate(() => (location.hash = '#screen-lab/history'));
    const card = page.locator('.history-card');
    await card.first().waitFor();
    assert.deepEqual(await unstyledClasses(page), [], 'classes the style sheet does not know on the history');
    await shoot('history');
    assert.equal(await card.count(), 1);
    assert.equal(await card.locator('.history-name').textContent(), 'Musique');
    assert.deepEqual(await card.locator('.history-badges .badge').allTextContents(), ['Ouverte', 'Copier', 'à l’instant']);
    assert.match(await card.textContent(), /Dossier ouvert : Doublons/);
    await card.getByRole('button', { name: 'Rouvrir cette analyse' }).click();
    await localScreen().getByRole('region', { name: 'Résumé de l’analyse' }).waitFor();
    assert.ok((await toastTitles()).includes('Analyse rouverte'));

    await openLab('history');
    await page.locator('.history-card').first().waitFor();
    assert.equal(await page.locator('.history-card .history-name').textContent(), 'Musique');
    await page.evaluate(() => (location.hash = '#screen-lab/local'));
    await localScreen().locator('.stage-path-value').filter({ hasText: music }).waitFor();
    await localScreen().locator('.folder-detail').getByRole('heading', { name: 'Doublons' }).waitFor();
  });

  it('holds every loop, and every change of value, while a rescan’s plan is on its way', async () => {
    // The answer is kept back on its way to the page; the report of the grouping comes before it.
    let release;
    const kept = new Promise((resolve) => (release = resolve));
    const keep = async (route) => {
      if (route.request().postDataJSON()?.cmd !== 'scan_local_library') return route.fallback();
      const response = await route.fetch();
      await kept;
      return route.fulfill({ response });
    };
    await page.route('**/__tunegrove/invoke', keep);
    try {
      await localScreen().getByRole('button', { name: /^Actualiser l’analyse/ }).click();
      await page.waitForFunction(() => document.documentElement.getAttribute('data-plan-coming') === 'on', null, { timeout: 60_000 });
      // The grouping's report fills the bars and the dial: they take their values at once. What
      // answers the press (its pop, its ripple) plays once, to its end; nothing loops.
      const moving = await page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.playState === 'running' && (!(a instanceof CSSAnimation) || a.effect.getComputedTiming().iterations === Infinity))
          .map((a) => `${a.constructor.name} ${a.transitionProperty ?? a.animationName} on ${a.effect?.target?.className}`),
      );
      assert.deepEqual(moving, []);
    } finally {
      release();
    }
    await page.locator('.toast-title', { hasText: 'Analyse à jour' }).waitFor({ timeout: 60_000 });
    await page.unroute('**/__tunegrove/invoke', keep);
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-plan-coming')), false);
  });

  it('rescans and forgets the analysis', async () => {
    const rescan = localScreen().getByRole('button', { name: /^Actualiser l’analyse/ });
    await rescan.click();
    // The rescan before may still show its own "Analyse à jour": this one is over once the
    // screen's buttons are back, and its toast is the newest.
    await page.waitForFunction(
      () => {
        const button = [...document.querySelectorAll('[data-screen=local] button')].find((b) => /^Actualiser l’analyse/.test(b.textContent.trim()));
        return button && !button.disabled;
      },
      null,
      { timeout: 60_000 },
    );
    await page.locator('.toast-title', { hasText: 'Analyse à jour' }).last().waitFor();
    await localScreen().getByRole('button', { name: /^Retirer de l’historique/ }).click();
    await page.locator('.toast-title', { hasText: 'Retiré de l’historique' }).waitFor();
    await localScreen().getByRole('heading', { name: 'Par où commencer ?' }).waitFor();
    await page.evaluate(() => (location.hash = '#screen-lab/history'));
    await page.getByRole('heading', { name: 'Aucune analyse pour l’instant' }).waitFor();
    await page.evaluate(() => (location.hash = '#screen-lab/local'));
  });

  it('says so for a folder without audio files', async () => {
    await pick(empty);
    await localScreen().getByText('Aucun titre audio trouvé dans ce dossier.').waitFor({ timeout: 30_000 });
    assert.ok((await toastTitles()).includes('Aucun titre audio'));
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(consoleErrors, []);
  });
});
