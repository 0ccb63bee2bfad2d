// "Mes fichiers" inside the whole frame in Chromium, against the real core: a hidden screen keeps
// its analysis without drawing the plan, and an analysis chosen in the palette before the screen
// was ever mounted is the one it opens.
// Run by tests/suites/30-browser (TUNEGROVE_BINARY names the debug binary).

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { sineWav, taggedMp3 } from './audio.mjs';
import { reenter } from './frame.mjs';
import { answerFolders, collectErrors, launchBrowser, startServe, stopServe } from './harness.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-local-frame-'));
const jazz = join(root, 'Jazz Club');
const rock = join(root, 'Garage Rock');

/** Two folders of two tagged files each, so two analyses with their own plan. */
function makeFolders() {
  for (const [dir, genre, names] of [
    [jazz, 'Jazz', ['Blue Room', 'Late Set']],
    [rock, 'Rock', ['Loud Car', 'Fuzz Road']],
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
  await page.waitForTimeout(700); // the history write waits for the changes to settle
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
});
