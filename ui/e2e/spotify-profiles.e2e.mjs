// Two Spotify accounts, each under its own profile, in Chromium against --serve, with the accounts
// service and the Web API on one fake on 127.0.0.1 that tells the accounts apart by their client
// id: a disconnection stays done in the core, one click on the rail's bubble switches with one
// assertion and one write, a second profile saved then connected gets its own import, and after a
// save or a delete the connect panel describes the profile selected.
// Run by tests/suites/30-browser (TUNEGROVE_BINARY names the debug binary).

import { createServer } from 'node:http';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { shootSizes } from './harness.mjs';
import { closeSpotifyScreen, openSpotifyScreen, signIn, storedProfileRows } from './spotifyScreen.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-spotify-profiles-'));
const artists = [
  { id: 'a1', name: 'Muse', genres: ['alternative rock'] },
  { id: 'a2', name: 'Miles Davis', genres: ['jazz'] },
  { id: 'a3', name: 'Daft Punk', genres: ['french house'] },
];
// The accounts by application: the likes differ, so a panel that shows another's count is seen.
const accounts = {
  '0123456789abcdef0123456789abcdef': { me: 'ana', name: 'Ana', likes: 12 },
  fedcba9876543210fedcba9876543210: { me: 'bo', name: 'Bo', likes: 8 },
};
const [persoApp, djApp] = Object.keys(accounts);
const collocApp = 'abcdefabcdefabcdefabcdefabcdef01';

const spotify = createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => (body += chunk));
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const json = (status, value) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(value));
    if (url.pathname === '/api/token') {
      const form = new URLSearchParams(body);
      const app = form.get('client_id');
      if (!accounts[app]) return json(400, { error: 'invalid_client' });
      return json(200, { access_token: `at-${app}`, refresh_token: `rt-${app}`, expires_in: 3600 });
    }
    const account = accounts[(req.headers.authorization ?? '').replace(/^Bearer at-/, '')];
    if (!account) return json(401, { error: { status: 401 } });
    if (url.pathname === '/v1/me') return json(200, { id: account.me, display_name: account.name, images: [] });
    if (url.pathname === '/v1/me/tracks') {
      const offset = Number(url.searchParams.get('offset') ?? 0);
      const count = Math.max(0, Math.min(50, account.likes - offset));
      const items = Array.from({ length: count }, (_, i) => {
        const artist = artists[(offset + i) % artists.length];
        return { track: { artists: [{ id: artist.id, name: artist.name }] } };
      });
      return json(200, { items, total: account.likes, offset, limit: 50 });
    }
    if (url.pathname === '/v1/artists') {
      const ids = (url.searchParams.get('ids') ?? '').split(',');
      return json(200, { artists: ids.map((id) => artists.find((a) => a.id === id)).filter(Boolean) });
    }
    json(404, { error: { status: 404 } });
  });
});

let opened;
let page;
const sent = [];

const spotifyScreen = () => page.locator('[data-screen=spotify]');
const button = (name) => spotifyScreen().getByRole('button', { name, exact: true });
const invoke = (cmd, args) => page.evaluate(([cmd, args]) => window.__TUNEGROVE__.invoke(cmd, args), [cmd, args]);
/** Every toast shown since the last `forgetToasts`, as [title, body], in the order shown. */
const toasts = () => page.evaluate(() => window.__toasts);
const forgetToasts = () => page.evaluate(() => (window.__toasts.length = 0));
/** Lets the page's un-awaited store writes reach the core. */
const settleBridge = () => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));

/** Starts the log of the toasts as they appear. */
const logToasts = () =>
  page.evaluate(() => {
    const log = (window.__toasts = []);
    const seen = new WeakSet();
    new MutationObserver(() => {
      for (const t of document.querySelectorAll('.toast')) {
        if (seen.has(t)) continue;
        seen.add(t);
        log.push([t.querySelector('.toast-title')?.textContent, t.querySelector('.toast-body')?.textContent]);
      }
    }).observe(document.body, { subtree: true, childList: true });
  });

async function waitForToast(title, body) {
  await page.waitForFunction(
    ([title, body]) => window.__toasts.some(([t, b]) => t === title && (body === null || b === body)),
    [title, body ?? null],
    { timeout: 60_000 },
  );
}

/** The stored profiles of the one user, by name: [client id, active, liked count]. */
const storedProfiles = async () =>
  Object.fromEntries((await storedProfileRows(page)).map((p) => [p.name, [p.clientId, p.isActive, p.likedCount]]));

/** The import snapshots kept for the user, as [profile name, liked count], oldest first. */
async function storedImports() {
  const [user] = await invoke('db_list_users');
  const stored = await invoke('db_list_spotify_imports', { userId: user.id });
  return stored.map((s) => [s.profileName, s.likedCount]).reverse();
}

/** The connect panel as a person reads it: its heading and its first paragraph. */
const connectPanel = () =>
  spotifyScreen()
    .getByRole('region', { name: 'Connexion Spotify' })
    .evaluate((panel) => [panel.querySelector('h2')?.textContent, panel.querySelector('h2 + p')?.textContent?.replace(/\s+/g, ' ').trim()]);

/** Saves the form under "Nouveau / libre" as a new profile of that name and application. */
async function saveNewProfile(name, app) {
  await spotifyScreen().getByLabel('Profils sauvegardés').selectOption({ label: 'Nouveau / libre' });
  await spotifyScreen().getByLabel('Nom du profil').fill(name);
  await spotifyScreen().getByLabel('Client ID').fill(app);
  await button('Enregistrer ce profil').click();
  await waitForToast('Profil enregistré', `${name} · session & dictionnaire séparés des autres profils.`);
  await settleBridge();
}

const known = (likes) => [
  'Compte déjà connu — ravive la connexion',
  `Le dictionnaire (${likes} likes) est bien conservé. Clique sur connecter pour reprendre la session — souvent sans re-login Spotify.`,
];
const fresh = [
  'Tes likes Spotify deviennent un dictionnaire',
  'Chaque compte Spotify (Perso, DJ…) a sa propre connexion et son propre dictionnaire — le tout reste dans ton profil utilisateur. Cherche partout avec Ctrl+K.',
];

before(async () => {
  opened = await openSpotifyScreen(spotify, root, {
    onPage: async (loaded) => {
      page = loaded;
      page.on('request', (request) => {
        if (new URL(request.url()).pathname === '/__tunegrove/invoke') sent.push(JSON.parse(request.postData() ?? '{}').cmd);
      });
      await logToasts();
    },
  });
  await spotifyScreen().getByRole('heading', { name: 'Tes likes Spotify deviennent un dictionnaire' }).waitFor({ timeout: 30_000 });
});

after(() => closeSpotifyScreen(opened, spotify, root));

describe('two Spotify accounts under two profiles', () => {
  it('the first profile connects and imports its likes', async () => {
    await spotifyScreen().getByLabel('Nom du profil').fill('Perso');
    await spotifyScreen().getByLabel('Client ID').fill(persoApp);
    await button('Enregistrer ce profil').click();
    await waitForToast('Profil enregistré');
    await button('Connecter Spotify et importer mes likes').click();
    await signIn(page, persoApp);
    await waitForToast('Dictionnaire prêt');
    assert.deepEqual(await storedImports(), [['Perso', 12]]);
  });

  it('a disconnection stays done: the stored row keeps no client id after a click on the rail’s bubble', async () => {
    await button('Déconnecter le compte').click();
    await waitForToast('Spotify déconnecté');
    await settleBridge();
    assert.deepEqual((await storedProfiles()).Perso, ['', true, 12]);
    assert.equal((await invoke('spotify_status')).hasStoredAuth, false);

    await forgetToasts();
    sent.length = 0;
    await page.getByRole('button', { name: /^Ana — chaque profil a sa session et son dictionnaire$/ }).click();
    await waitForToast('Perso');
    await settleBridge();
    assert.deepEqual((await storedProfiles()).Perso, ['', true, 12], 'the click writes back no client id');
    const count = (cmd) => sent.filter((c) => c === cmd).length;
    assert.deepEqual(
      [count('activate_spotify_profile'), count('db_upsert_spotify_profile')],
      [1, 1],
      `one switch sends one assertion and one write: ${sent.join(', ')}`,
    );
    assert.deepEqual(await connectPanel(), known(12));
  });

  it('a second profile saved, then connected, is imported at once instead of taken for the first', async () => {
    await saveNewProfile('DJ', djApp);
    assert.deepEqual(await connectPanel(), fresh, 'after the save the panel is about the new profile');
    assert.equal(await button('Connecter Spotify et importer mes likes').isEnabled(), true);

    await forgetToasts();
    sent.length = 0;
    await button('Connecter Spotify et importer mes likes').click();
    await signIn(page, djApp);
    await waitForToast('Dictionnaire prêt');
    assert.match((await toasts()).find(([t]) => t === 'Dictionnaire prêt')[1], /^8 likes · /);
    assert.ok(sent.includes('spotify_sync_likes'), sent.join(', '));
    assert.ok(!(await toasts()).some(([, body]) => body?.startsWith('Session OK')), 'no "Session OK" for a first connection');
    assert.deepEqual(await storedImports(), [
      ['Perso', 12],
      ['DJ', 8],
    ]);
    const stored = await storedProfiles();
    assert.deepEqual([stored.DJ, stored.Perso], [[djApp, true, 8], ['', false, 12]]);
    await shootSizes(page, 'spotify-connected');
  });

  it('after a save or a delete, the connect panel describes the profile selected', async () => {
    await button('Déconnecter le compte').click();
    await waitForToast('Spotify déconnecté');
    assert.deepEqual(await connectPanel(), known(8));

    await saveNewProfile('Colloc', collocApp);
    assert.deepEqual(await connectPanel(), fresh, 'a profile never connected promises no dictionary');
    assert.equal(await button('Connecter Spotify et importer mes likes').isEnabled(), true);

    // Back to DJ, then deleted: Perso, the first one left, is selected with its own 12 likes.
    const choice = spotifyScreen().getByLabel('Profils sauvegardés');
    await choice.selectOption(await choice.locator('option', { hasText: /^DJ · / }).getAttribute('value'));
    await waitForToast('DJ');
    assert.deepEqual(await connectPanel(), known(8));
    await button('Supprimer ce profil').click();
    await waitForToast('Profil supprimé', 'Un autre profil est sélectionné.');
    await settleBridge();
    assert.equal(await spotifyScreen().getByLabel('Nom du profil').inputValue(), 'Perso');
    assert.deepEqual(await connectPanel(), known(12));
    await shootSizes(page, 'spotify-connect');
    assert.deepEqual(await storedImports(), [['Perso', 12]], 'the deleted profile’s snapshot goes with it, and no other was made');

    assert.deepEqual(opened.pageErrors, []);
    assert.deepEqual(opened.consoleErrors, []);
  });
});
