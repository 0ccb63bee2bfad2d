// The Spotify history and the rail's profile stack in Chromium against --serve, on profiles and
// import snapshots stored through the core's own commands: a lone profile's bubble and its one
// click, the stack of two with its menu, the history cards, their profile filter, reopening,
// forgetting and clearing.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectErrors, launchBrowser, shootSizes, startServe, stopServe } from './harness.mjs';
import { createFirstUser, invokeCore, reenter, storeProfile, toastBody, waitForView } from './frame.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-spotify-history-'));
let server;
let context;
let page;
let pageErrors;
let consoleErrors;

const railButton = (name) => page.getByRole('button', { name });
const openHistory = () => railButton('Historique Spotify — imports déjà réalisés, par profil').click();
const cards = () => page.locator('.history-card.is-spotify');

async function storeSnapshot(fields) {
  const userId = await invokeCore(page, 'db_get_session');
  const record = {
    userId,
    displayName: null,
    avatarUrl: null,
    savedAt: Date.now() - 120_000,
    syncedAt: null,
    likedCount: 42,
    artistCount: 4,
    classifiedArtists: 3,
    groupCount: 2,
    topGenres: [{ genre: 'Rock', folder: 'Rock', artistCount: 2, likes: 30 }],
    isActive: false,
    ...fields,
  };
  await invokeCore(page, 'db_upsert_spotify_import', { import: record });
}

before(async () => {
  let address;
  ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
  let aborted;
  ({ context, page, aborted } = await launchBrowser(join(root, 'chromium')));
  ({ pageErrors, consoleErrors } = collectErrors(page, (url) => aborted.has(url)));
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.goto(address);
  await createFirstUser(page, 'Léa');
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});

describe('the Spotify history and the profile rail', () => {
  it('shows a lone saved profile as its coloured bubble; one click activates it and opens Spotify', async () => {
    await storeProfile(page, { id: 'p_perso', name: 'Perso', lastSyncedAt: 1_000, isActive: true });
    await reenter(page, 'Léa');
    const face = railButton('Perso — chaque profil a sa session et son dictionnaire');
    await face.waitFor();
    assert.equal(await page.locator('.rail-profiles .profile-aura').evaluate((el) => el.style.getPropertyValue('--aura-color')), 'rgba(123, 147, 212, 1)');
    assert.equal(await page.locator('.rail-profiles-more').count(), 0);
    await invokeCore(page, 'activate_spotify_profile', { profileId: 'p_elsewhere' });
    await face.click();
    await waitForView(page, 'spotify');
    assert.equal(await page.getByRole('menu').count(), 0);
    assert.equal(await invokeCore(page, 'active_spotify_profile'), 'p_perso');
  });

  it('lists the snapshots, filters them by profile and shows an empty filter', async () => {
    await storeProfile(page, { id: 'p_dj', name: 'DJ', displayName: 'dj.lea', lastSyncedAt: 9_000, lastUsedAt: 5_000 });
    await storeSnapshot({ id: 's-perso-1', profileId: 'p_perso', profileName: 'Perso', displayName: 'Léa B', isActive: true });
    await storeSnapshot({ id: 's-perso-0', profileId: 'p_perso', profileName: 'Perso', savedAt: Date.now() - 7_200_000, classifiedArtists: 1 });
    await invokeCore(page, 'db_set_active_spotify_profile', { userId: await invokeCore(page, 'db_get_session'), profileId: 'p_perso' });
    await reenter(page, 'Léa');
    await openHistory();
    await waitForView(page, 'spotifyHistory');
    await cards().first().waitFor();
    assert.equal(await page.locator('.stage-title:visible').textContent(), 'Historique Spotify');

    const filter = page.getByLabel('Filtrer par profil');
    assert.equal(await filter.inputValue(), 'p_perso');
    assert.deepEqual(await filter.locator('option').allTextContents(), ['Tous les profils', 'Perso', 'DJ']);
    assert.equal(await cards().count(), 2);
    const newest = cards().first();
    assert.equal(await newest.locator('.history-name').textContent(), 'Perso');
    assert.equal(await newest.locator('.history-path').textContent(), 'Léa B');
    assert.deepEqual(await newest.locator('.badge').allTextContents(), ['Actif', 'il y a 2 min']);
    assert.equal(await newest.getByLabel('Artistes classés 75 pour cent').count(), 1);
    assert.equal(await cards().nth(1).getByLabel('Artistes classés 25 pour cent').count(), 1);
    assert.deepEqual(await newest.locator('.history-stat-label').allTextContents(), ['Likes', 'Artistes', 'Classés', 'Genres', 'Profil', 'Compte']);
    assert.deepEqual(await newest.locator('.history-stat-value').allTextContents(), ['42', '4', '3', '2', 'Perso', 'Léa B']);
    assert.equal(await newest.locator('.history-genres .chip').textContent(), 'Rock 30');
    await shootSizes(page, 'spotify-history');

    await filter.selectOption('p_dj');
    await page.getByText('Aucun import pour ce profil').waitFor();
    assert.equal(await page.locator('.history-empty .empty-text').textContent(), 'Ce filtre ne montre rien. Choisis Tous les profils ou un autre compte.');
    await page.getByRole('button', { name: 'Voir tous les profils' }).click();
    assert.equal(await filter.inputValue(), '');
    assert.equal(await cards().count(), 2);
  });

  it('puts the active profile first in the rail and switches profile from its menu', async () => {
    const face = railButton('Perso — cliquer pour voir / changer de profil');
    assert.equal(await face.locator('.rail-profiles-more').textContent(), '+1');
    await openHistory();
    await page.locator('.toast').first().waitFor();
    await face.click();
    const menu = page.getByRole('menu', { name: 'Profils Spotify' });
    await menu.waitFor();
    // The toasts laid over the menu, as a toast dragged there: a click on an item still reaches it.
    const clicks = await menu.evaluate((shown) => {
      const box = shown.getBoundingClientRect();
      const stack = document.querySelector('.toast-stack');
      Object.assign(stack.style, { left: `${box.left}px`, top: `${box.top}px`, right: 'auto', bottom: 'auto' });
      const toast = stack.querySelector('.toast').getBoundingClientRect();
      const landed = [...shown.querySelectorAll('[role=menuitem]')].map((item) => {
        const b = item.getBoundingClientRect();
        const [x, y] = [b.left + b.width / 2, b.top + b.height / 2];
        const covered = x >= toast.left && x <= toast.right && y >= toast.top && y <= toast.bottom;
        return { covered, onMenu: !!document.elementFromPoint(x, y)?.closest('[role=menu]') };
      });
      stack.removeAttribute('style');
      return landed;
    });
    assert.ok(clicks.some((c) => c.covered), JSON.stringify(clicks));
    assert.ok(clicks.every((c) => c.onMenu), `the menu stacks over the toasts: ${JSON.stringify(clicks)}`);
    await shootSizes(page, 'rail-profile-menu', { fullPage: false });
    assert.equal(await menu.locator('.rail-avatar-menu-title').textContent(), 'Comptes Spotify');
    assert.deepEqual(await menu.locator('.rail-avatar-menu-sub').allTextContents(), ['DJ']);
    await page.mouse.click(900, 700);
    await menu.waitFor({ state: 'detached' });
    await face.click();
    await menu.getByRole('menuitem', { name: /dj\.lea/ }).click();
    await waitForView(page, 'spotify');
    // The rail shows the new face once the core has taken the profile.
    await railButton('dj.lea — cliquer pour voir / changer de profil').waitFor();
    assert.equal(await invokeCore(page, 'active_spotify_profile'), 'p_dj');
  });

  it('reopens a snapshot in Spotify, forgets one and clears the rest', async () => {
    await openHistory();
    await waitForView(page, 'spotifyHistory');
    // The filter starts on the active profile, DJ, which has no snapshot.
    await page.getByText('Aucun import pour ce profil').waitFor();
    await page.getByLabel('Filtrer par profil').selectOption('');
    await cards().nth(1).locator('.history-genres .chip').click();
    await page.waitForTimeout(300);
    assert.equal(await page.locator('.app-frame').getAttribute('data-view'), 'spotifyHistory', 'the genre chips do not open the card');
    await cards().nth(1).locator('.history-head').click();
    assert.equal(await toastBody(page, 'Profil rouvert'), 'Perso · dictionnaire de ce compte · 42 likes.');
    await waitForView(page, 'spotify');
    assert.equal(await invokeCore(page, 'active_spotify_profile'), 'p_perso');

    await openHistory();
    await cards().first().waitFor();
    await cards().first().getByRole('button', { name: 'Retirer de la liste' }).click();
    assert.equal(await toastBody(page, 'Import oublié'), 'La base active sur le disque n’est pas effacée.');
    assert.equal(await cards().count(), 1);
    await page.getByRole('button', { name: 'Vider tout l’historique' }).click();
    assert.equal(await toastBody(page, 'Historique Spotify vidé'), 'Les snapshots d’imports ont été oubliés.');
    await page.getByText('Aucun import pour l’instant').waitFor();
    await page.locator('.history-empty').getByRole('button', { name: 'Ouvrir Spotify' }).click();
    await waitForView(page, 'spotify');
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(consoleErrors, []);
  });
});
