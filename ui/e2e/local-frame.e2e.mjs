// "Mes fichiers" inside the whole frame in Chromium, against the real core: a hidden screen keeps
// its analysis without drawing the plan, an analysis chosen in the palette before the screen was
// ever mounted is the one it opens, and an analysis is in the history from the moment it shows
// (removed at once, it is the one removed; the page closed at once, the next start lists it).
// Run by tests/suites/30-browser (TUNEGROVE_BINARY names the debug binary).

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { sineWav, taggedMp3 } from './audio.mjs';
import { invokeCore, reenter } from './frame.mjs';
import { answerFolders, collectErrors, launchBrowser, startServe, stopServe } from './harness.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-local-frame-'));
const jazz = join(root, 'Jazz Club');
const rock = join(root, 'Garage Rock');
const pop = join(root, 'Pop Hits');
const funk = join(root, 'Funk Night');

/** Folders of two tagged files each, so analyses with their own plan. */
function makeFolders() {
  for (const [dir, genre, names] of [
    [jazz, 'Jazz', ['Blue Room', 'Late Set']],
    [rock, 'Rock', ['Loud Car', 'Fuzz Road']],
    [pop, 'Pop', ['Sugar Drop', 'Neon Kiss']],
    [funk, 'Funk', ['Slap Line', 'Brass Step']],
  ]) {
    mkdirSync(dir, { recursive: true });
    sineWav(dir, 'tone.wav', 3, 440);
    for (const title of names) taggedMp3(dir, `${title}.mp3`, 'tone.wav', { title, artist: `${genre} Band`, genre });
    rmSync(join(dir, 'tone.wav'));
  }
}

let server;
let context;
let page;
let pageErrors;

const localScreen = () => page.locator('.stage-screen:has(> .local)');
const waitForView = (view) => page.waitForFunction((v) => document.querySelector('.app-frame')?.getAttribute('data-view') === v, view);

async function scan(folder) {
  await answerFolders(page, folder);
  await localScreen().getByRole('button', { name: /^Choisir (un dossier de musique|un autre dossier)/ }).click();
  await localScreen().locator('.stage-path-value', { hasText: folder }).waitFor();
  await localScreen().locator('.plan-workspace').waitFor({ timeout: 60_000 });
}

/** The folders of the session user's analyses as the core lists them, and the one flagged active. */
async function storedScans() {
  const userId = await invokeCore(page, 'db_get_session');
  const scans = await invokeCore(page, 'db_list_scans', { userId });
  return { roots: scans.map((s) => s.root).sort(), active: scans.find((s) => s.isActive)?.root ?? null };
}

before(async () => {
  makeFolders();
  let address;
  ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
  let aborted;
  ({ context, page, aborted } = await launchBrowser(join(root, 'chromium'), { viewport: { width: 1440, height: 900 } }));
  ({ pageErrors } = collectErrors(page, (url) => aborted.has(url)));
  await page.goto(address);
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});

describe('"Mes fichiers" in the frame', () => {
  it('once hidden, keeps the analysis in memory and draws no plan; shown again, the plan is back', async () => {
    await page.waitForFunction(() => document.querySelector('.gate-title')?.textContent === 'Crée ton profil');
    await page.getByPlaceholder('ex. Orvel').fill('Léa');
    await page.getByRole('button', { name: 'Allumer Tunegrove' }).click();
    await waitForView('home');
    await page.getByRole('button', { name: 'Analyser et classer la musique sur ton PC' }).click();
    await waitForView('local');
    await scan(jazz);
    await scan(rock);

    await page.getByRole('button', { name: 'Retour à l’écran d’accueil' }).click();
    await waitForView('home');
    const hidden = localScreen();
    assert.equal(await hidden.getAttribute('hidden'), '');
    assert.match(
      await hidden.locator('.local-note').last().textContent(),
      /^Analyse en mémoire \(2 titres\) — les jobs continuent en fond\. Reviens ici pour afficher le plan\.$/,
    );
    assert.equal(await hidden.locator('.plan-workspace').count(), 0);

    await page.getByRole('button', { name: 'Analyser et classer la musique sur ton PC' }).click();
    await localScreen().locator('.plan-workspace').waitFor();
    assert.equal(await localScreen().getByText(/^Analyse en mémoire/).count(), 0);
  });

  it('opens the analysis chosen in the palette although the screen was not mounted yet', async () => {
    // A reload starts a frame where "Mes fichiers" was never visited; the last scan is the active one.
    await reenter(page, 'Léa');
    await waitForView('home');
    assert.equal(await localScreen().count(), 0);

    await page.keyboard.press('Control+k');
    await page.getByRole('textbox', { name: 'Recherche' }).fill('jazz club');
    const item = page.locator('.global-search-item', { hasText: 'Jazz Club' });
    await item.waitFor();
    await page.keyboard.press('Enter');
    await waitForView('local');
    await localScreen().locator('.stage-path-value', { hasText: jazz }).waitFor({ timeout: 10_000 });
    await localScreen().locator('.folder-detail').getByText('Blue Room', { exact: true }).waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it('removes the analysis just shown when "Retirer de l’historique" comes at once, and keeps the one before', async () => {
    await scan(pop);
    await localScreen().getByRole('button', { name: /^Retirer de l’historique/ }).click();
    await page.locator('.toast-title', { hasText: 'Retiré de l’historique' }).waitFor();
    // The screen opens the newest analysis left; its activation is the last write the core gets.
    await localScreen().locator('.stage-path-value', { hasText: rock }).waitFor();
    await page.waitForFunction(
      async ([expected]) => {
        const t = window.__TUNEGROVE__;
        const scans = await t.invoke('db_list_scans', { userId: await t.invoke('db_get_session') });
        return JSON.stringify(scans.map((s) => s.root).sort()) === expected && scans.find((s) => s.isActive)?.root.endsWith('Garage Rock');
      },
      [JSON.stringify([rock, jazz].sort())],
      { timeout: 10_000, polling: 200 },
    );
    assert.deepEqual(await storedScans(), { roots: [rock, jazz].sort(), active: rock });
    assert.deepEqual(pageErrors, []);
  });

  it('lists an analysis at the next start although the page closed as soon as it showed', async () => {
    await scan(funk);
    await page.close();
    await stopServe(server);
    let address;
    ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
    page = await context.newPage();
    ({ pageErrors } = collectErrors(page, () => true));
    await page.goto(address);
    await page.getByRole('button', { name: /Léa/ }).click();
    await page.waitForFunction(() => document.querySelector('.app-frame')?.getAttribute('data-session') === 'open');
    assert.deepEqual((await storedScans()).roots, [funk, rock, jazz].sort());
  });
});
