// The local screen's dialogs in Chromium against the real core: the manual triage, the cleaning
// panel, the organise dialog writing real folders (copy, and a move refused at the confirmation)
// and the preview player on a real MP3 and on a damaged one.
// Run by tests/suites/30-browser (TUNEGROVE_BINARY names the debug binary).

import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { sineWav, taggedFlac, taggedMp3 } from './audio.mjs';
import { answerFolders, collectErrors, launchBrowser, startServe, stopServe } from './harness.mjs';

const binary = process.env.TUNEGROVE_BINARY;
const root = mkdtempSync(join(tmpdir(), 'tunegrove-organize-'));
const music = join(root, 'Musique');
const copyTarget = join(root, 'Sorties');
const moveTarget = join(root, 'Ailleurs');

/** Every file under `dir`, as paths relative to it, sorted. */
function filesUnder(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(dir, join(entry.parentPath, entry.name)))
    .sort();
}

/** An MP3 whose tag reads well and whose audio frames are noise: the web view cannot play it. */
function damageAudio(file) {
  const bytes = readFileSync(file);
  // ID3v2 header: ten bytes, the tag size in four 7-bit bytes.
  const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
  const noise = Buffer.alloc(16_384, 0x5a);
  writeFileSync(file, Buffer.concat([bytes.subarray(0, 10 + size), noise]));
}

function makeLibrary() {
  mkdirSync(music, { recursive: true });
  mkdirSync(copyTarget);
  mkdirSync(moveTarget);
  sineWav(music, 'tone.wav', 12, 440);
  sineWav(music, 'cut.wav', 180, 330);
  const mp3 = (file, title, artist, genre) => taggedMp3(music, file, 'tone.wav', { title, artist, genre });
  mp3('Midnight Drive.mp3', 'Midnight Drive', 'Nova Sky', 'Electronic');
  mp3('Midnight Drive (1).mp3', 'Midnight Drive', 'Nova Sky', 'Electronic');
  mp3('Stone River.mp3', 'Stone River', 'The Pebbles', 'Rock');
  mp3('Broken Record.mp3', 'Broken Record', 'The Pebbles', 'Rock');
  mp3('01 - Lost Song.mp3', 'Lost Song', 'Nobody Known');
  taggedFlac(music, 'Long Take.flac', 'cut.wav', { title: 'Long Take', artist: 'The Pebbles', genre: 'Rock' });
  damageAudio(join(music, 'Broken Record.mp3'));
  rmSync(join(music, 'tone.wav'));
  rmSync(join(music, 'cut.wav'));
}

let server;
let context;
let page;
let origin;
let pageErrors;
let consoleErrors;
let sources;
/** The plan folder the triage put the tracks without genre into. */
let triagedInto;
/** The command names the page sent through the bridge, as they reach the core. */
const invoked = [];

const localScreen = () => page.locator('[data-screen=local]');
const toastTitles = () => page.locator('.toast-title').allTextContents();
const waitToast = (title, timeout = 10_000) => page.locator('.toast-title', { hasText: title }).first().waitFor({ timeout });
const answerFolder = (folder) => answerFolders(page, folder);

before(async () => {
  makeLibrary();
  sources = filesUnder(music);
  let address;
  ({ server, address } = await startServe(binary, root));
  ({ context, page } = await launchBrowser(join(root, 'chromium'), { viewport: { width: 1400, height: 1000 } }));
  // Unreadable media and the cut outside addresses are expected failures.
  ({ consoleErrors, pageErrors } = collectErrors(page, (source) => !source.startsWith('http://127.0.0.1') || source.includes('/__tunegrove/file/')));
  await page.route('**/__tunegrove/invoke', (route) => {
    invoked.push(route.request().postDataJSON()?.cmd);
    return route.continue();
  });
  await page.goto(address);
  origin = new URL(address).origin;
  await page.goto(`${origin}/#screen-lab/local`);
  await page.reload();
  await page.locator('.screen-lab').waitFor();
  await answerFolder(music);
  await localScreen().getByRole('button', { name: /^Choisir un dossier de musique/ }).click();
  await localScreen().getByRole('region', { name: 'Résumé de l’analyse' }).waitFor({ timeout: 60_000 });
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});

/** Presses Tab `times` times; answers where the focus was each time it stood outside `dialog`. */
async function tabsOutside(dialog, times) {
  const outside = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press('Tab');
    const at = await dialog.evaluate((d) => (d.contains(document.activeElement) ? null : document.activeElement?.outerHTML.slice(0, 80) ?? 'none'));
    if (at) outside.push(at);
  }
  return outside;
}

// Each modal dialog of the screen: its name and the control that opens it (inside `over` when it
// opens over another dialog).
const modalDialogs = [
  { name: 'Classement manuel', opener: () => localScreen().getByRole('button', { name: /^Classer manuellement/ }) },
  { name: 'Importer le tri par genre', opener: () => localScreen().getByRole('button', { name: /^Importer le tri/ }) },
  { name: 'Preview piste', opener: () => localScreen().locator('.folder-detail .track-row button[aria-label^="Écouter"]').first() },
  {
    name: 'Preview piste',
    over: 'Classement manuel',
    opener: () => page.getByRole('dialog', { name: 'Classement manuel' }).getByRole('button', { name: /^Écouter/ }),
  },
];

describe('the local screen’s dialogs', () => {
  for (const { name, over, opener } of modalDialogs) {
    it(`keeps the focus in "${name}"${over ? ` over "${over}"` : ''}, the page behind inert, and gives it back on Escape`, async () => {
      if (over) await modalDialogs.find((d) => d.name === over).opener().press('Enter');
      const button = opener();
      await button.focus();
      await button.evaluate((el) => el.setAttribute('data-opener', ''));
      await button.press('Enter');
      const dialog = page.getByRole('dialog', { name });
      await dialog.waitFor();
      assert.deepEqual(await tabsOutside(dialog, 40), [], `Tab left "${name}"`);
      assert.deepEqual(await tabsOutside(dialog, 0), []);
      await page.keyboard.press('Shift+Tab');
      assert.equal(await dialog.evaluate((d) => d.contains(document.activeElement)), true, 'Shift+Tab left it');
      // The screen's tools and whatever is below the dialog take no focus and no click.
      const behind = await page.evaluate(() => {
        const rescan = [...document.querySelectorAll('[data-screen=local] .stage-tools button')].find((b) => /^Actualiser/.test(b.textContent));
        return [rescan, document.querySelector('[data-opener]')].map((el) => Boolean(el?.closest('[inert]')));
      });
      assert.deepEqual(behind, [true, true]);
      // A key typed in a field is the field's: Escape is pressed from the dialog itself.
      await dialog.focus();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.activeElement?.hasAttribute('data-opener')), true, 'the focus is back on the opener');
      await page.evaluate(() => document.querySelector('[data-opener]')?.removeAttribute('data-opener'));
      if (over) {
        await page.keyboard.press('Escape');
        await page.getByRole('dialog', { name: over }).waitFor({ state: 'detached' });
      }
    });
  }

  it('triages the track without genre with the key "1"', async () => {
    // The damaged file keeps no readable tag: it waits for a genre as well.
    await localScreen().getByRole('button', { name: /^Classer manuellement \(2\)/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Classement manuel' });
    await dialog.getByText(/^Titre 1 sur 2 restants\./).waitFor();
    triagedInto = await dialog.locator('.triage-folder-btn').first().locator('.triage-folder-name').textContent();
    await page.keyboard.press('1');
    await dialog.getByText(/^Titre 1 sur 1 restants\./).waitFor();
    await page.keyboard.press('1');
    await waitToast('Classement terminé');
    await dialog.getByText('Plus aucun titre « Sans genre ». Beau travail.').waitFor();
    assert.ok((await toastTitles()).includes(`→ ${triagedInto}`));
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await localScreen().getByRole('button', { name: /^Classer manuellement/ }).count(), 0);
  });

  it('puts the excluded tracks back, then undoes it', async () => {
    const panel = localScreen().getByRole('region', { name: 'Exclure de l’import' });
    await panel.getByRole('button', { name: /Déplier/ }).click();
    const foot = panel.locator('.exclude-foot');
    const before = await foot.textContent();
    assert.match(before, /^Import prévu : \d+ titres · 2 laissés de côté \(hors plan\)$/);
    await panel.getByRole('button', { name: /^Tout réintégrer/ }).click();
    await waitToast('2 titres réintégrés');
    assert.match(await foot.textContent(), /· tout le plan partira à l’import$/);
    await panel.getByRole('button', { name: /^Annuler/ }).click();
    await waitToast('Étape précédente');
    assert.equal(await foot.textContent(), before);
    // Nothing left to undo: the button says so.
    assert.equal(await panel.getByRole('button', { name: /^Annuler/ }).getAttribute('title'), 'Pas encore d’étape à annuler');
    assert.ok(await panel.getByRole('button', { name: /^Annuler/ }).isDisabled());
  });

  it('copies into genre folders with the chosen names and leaves the sources in place', async () => {
    await localScreen().getByRole('button', { name: /^Importer le tri/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Importer le tri par genre' });
    await answerFolder(copyTarget);
    await dialog.getByRole('button', { name: 'Choisir un dossier…' }).click();
    const destination = join(copyTarget, 'Trié — Musique');
    await dialog.getByText(`Destination finale : ${destination}`).waitFor();
    await dialog.getByText('Ex. 01 - Lost Song.mp3 → Nobody Known - Lost Song.mp3').waitFor();
    await dialog.getByLabel(/^Titre seul/).check();
    await dialog.getByText('Ex. 01 - Lost Song.mp3 → Lost Song.mp3').waitFor();
    await dialog.getByRole('button', { name: 'Créer les dossiers et copier' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 60_000 });
    await waitToast('4 copiés');

    const written = filesUnder(destination);
    const names = written.map((path) => path.split('/').at(-1)).sort();
    assert.deepEqual(names, ['Broken Record.mp3', 'Lost Song.mp3', 'Midnight Drive.mp3', 'Stone River.mp3']);
    // One folder per genre label: every file sits below at least one folder level.
    for (const path of written) assert.ok(path.includes('/'), path);
    const plan = await localScreen().locator('.plan-panel .folder-row .folder-name').allTextContents();
    const stone = written.find((path) => path.endsWith('Stone River.mp3'));
    assert.ok(plan.includes(stone.split('/').slice(0, -1).join('/')), `${stone} in ${plan.join(', ')}`);
    assert.deepEqual(filesUnder(music), sources);
    const result = localScreen().getByRole('region', { name: 'Résultat de l’import' });
    assert.match(await result.textContent(), /4 copiés/);
  });

  it('moves nothing when the move is refused at the confirmation', async () => {
    await localScreen().getByRole('button', { name: /^Importer le tri/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Importer le tri par genre' });
    await answerFolder(moveTarget);
    await dialog.getByRole('button', { name: 'Choisir un dossier…' }).click();
    await dialog.getByText(/^Destination finale : /).waitFor();
    await dialog.getByRole('radio', { name: /^Déplacer/ }).click();
    const asked = page.waitForEvent('dialog').then(async (box) => {
      const text = box.message();
      await box.dismiss();
      return text;
    });
    const before = invoked.length;
    await dialog.getByRole('button', { name: 'Créer les dossiers et déplacer' }).click();
    assert.match(await asked, /^4 titres seront déplacés vers :\n.*Ailleurs\/Trié — Musique\n\nLes fichiers quitteront/);
    await waitToast('Déplacement annulé');
    assert.ok(!invoked.slice(before).includes('organize_local_library'));
    assert.deepEqual(filesUnder(moveTarget), []);
    assert.deepEqual(filesUnder(music), sources);
    await dialog.getByRole('button', { name: 'Annuler' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('plays and seeks a real MP3, and says so for a damaged one', async () => {
    await localScreen().locator('.folder-row', { hasText: 'Rock' }).first().click();
    const detail = localScreen().locator('.folder-detail');
    await detail.getByRole('button', { name: 'Écouter Stone River' }).click();
    const player = page.getByRole('dialog', { name: 'Preview piste' });
    await player.getByRole('heading', { name: 'Stone River' }).waitFor();
    const position = player.getByRole('slider', { name: 'Position' });
    await page.waitForFunction(
      () => Number(document.querySelector('[aria-label="Position"]')?.value) > 0.5,
      null,
      { timeout: 15_000 },
    );
    await position.fill('8');
    await page.waitForFunction(() => Number(document.querySelector('[aria-label="Position"]')?.value) >= 8, null, { timeout: 5_000 });
    // Keys typed into a field stay the field's: Space goes to the sheet itself.
    await player.focus();
    await page.keyboard.press('Space');
    await player.getByRole('button', { name: 'Play' }).waitFor();
    await page.keyboard.press('Escape');
    await player.waitFor({ state: 'detached' });

    await localScreen().locator('.folder-row', { hasText: triagedInto }).first().click();
    await detail.getByRole('button', { name: /^Écouter Broken Record/ }).click();
    await player.getByRole('alert').filter({ hasText: 'Impossible de lire ce titre.' }).waitFor({ timeout: 15_000 });
    await player.getByRole('button', { name: 'Fermer' }).last().click();
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(consoleErrors, []);
  });
});
