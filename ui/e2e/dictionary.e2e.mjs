// The artist dictionary screen and the account's knowledge sync in Chromium against --serve: the
// empty dictionary that leads to Spotify, a dictionary of 400 artists with its genre tree and
// paged table, and the sync against a fake cloud service on 127.0.0.1:8787 (refresh, mirror,
// pool) to its toast, the link's last sync time and the genres the pool filled.
//
// The 400 artists come in as a dictionary file of the file-based era, which the core imports
// once at its first start: no command stores a dictionary given by the page.

import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectErrors, launchBrowser, listenOnCloudPort, startServe, stopServe, unstyledClasses } from './harness.mjs';
import { createFirstUser, invokeCore, reenter, storeProfile, toastBody, waitForView } from './frame.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-dictionary-'));
let server;
let context;
let page;
let pageErrors;
let consoleErrors;

const pad = (i) => String(i).padStart(3, '0');
// Every fourth artist has no genre; the others are Rock › Indie, Pop › K-Pop or Pop, and
// Électronique with a sub that repeats its parent in lower case.
function seededArtist(i) {
  const genre = [
    ['', ''],
    ['Rock', 'Indie'],
    i % 8 === 2 ? ['Pop', 'K-Pop'] : ['Pop', 'Pop'],
    ['Électronique', 'électronique'],
  ][i % 4];
  return { name: `Artiste ${pad(i)}`, spotifyId: `sp${pad(i)}`, likes: 400 - i, rawGenres: [], parent: genre[0], sub: genre[1] };
}

function writeLegacyDictionary(profileId) {
  const folder = join(root, 'data', 'com.orvel.tunegrove', 'knowledge');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const artists = Object.fromEntries(Array.from({ length: 400 }, (_, i) => [`artiste ${pad(i)}`, seededArtist(i)]));
  // The sync time in seconds, as text, as the core stores it: 2026-03-01 10:05 UTC.
  const dump = { version: 1, syncedAt: '1772359500', displayName: 'Léa B', likedCount: 1234, artists };
  writeFileSync(join(folder, `${profileId}.json`), JSON.stringify(dump), { mode: 0o600 });
}

// The cloud service: health and login for the page; refresh, mirror and pool for the core.
// The login's access token is already expired, so the sync must refresh it first.
const cloudSeen = [];
const cloud = createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => (body += chunk));
  req.on('end', () => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Headers', 'Content-Type, Accept, Authorization');
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    const url = new URL(req.url, 'http://127.0.0.1:8787');
    cloudSeen.push({ method: req.method, path: url.pathname, query: url.searchParams, body: body ? JSON.parse(body) : null, auth: req.headers.authorization ?? null });
    const json = (status, value) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(value));
    switch (url.pathname) {
      case '/health':
        return json(200, { ok: true });
      case '/auth/login':
        return json(200, { accountId: 'acc-1', email: 'lea@example.org', accessToken: 'at-old', refreshToken: 'rt-1', expiresAt: Date.now() - 60_000 });
      case '/auth/refresh':
        return json(200, { accessToken: 'at-2', refreshToken: 'rt-2', expiresAt: Date.now() + 3_600_000 });
      case '/knowledge/mirror':
        return json(200, { artistCount: Object.keys(JSON.parse(body).artists).length });
      case '/knowledge/pool':
        // Two pending artists get a genre of the tree; one answer outside the tree is refused.
        return json(200, {
          entries: [
            { artistKey: 'artiste 000', parent: 'Jazz', sub: 'Bossa Nova' },
            { artistKey: 'artiste 004', parent: 'Jazz', sub: '' },
            { artistKey: 'artiste 008', parent: '../../etc', sub: '' },
          ],
        });
      default:
        return json(404, { error: 'introuvable' });
    }
  });
});

const tableRows = () => page.locator('.knowledge-table tbody tr');
const tree = () => page.getByRole('list', { name: 'Arbre des genres' });
const openDictionary = () => page.getByRole('button', { name: 'Artistes et genres du profil Spotify actif' }).click();

before(async () => {
  writeLegacyDictionary('p_perso');
  await listenOnCloudPort(cloud);
  let address;
  ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
  let aborted;
  ({ context, page, aborted } = await launchBrowser(join(root, 'chromium')));
  ({ pageErrors, consoleErrors } = collectErrors(page, (url) => aborted.has(url)));
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(address);
  await createFirstUser(page, 'Léa');
});

after(async () => {
  await context?.close();
  await stopServe(server);
  await new Promise((resolve) => cloud.close(resolve));
  rmSync(root, { recursive: true, force: true });
});

describe('the artist dictionary', () => {
  it('without a Spotify profile shows the empty dictionary, which opens the Spotify screen', async () => {
    await openDictionary();
    await waitForView(page, 'knowledge');
    await page.getByText('Dictionnaire vide').waitFor();
    assert.equal(
      await page.locator('.knowledge-empty .empty-text').textContent(),
      'Va dans Spotify, connecte ton compte et importe tes likes. Cette page se remplira toute seule.',
    );
    await page.locator('.knowledge-empty').getByRole('button', { name: 'Ouvrir Spotify' }).click();
    await waitForView(page, 'spotify');
  });

  it('shows the 400 artists of the saved profile as a genre tree and a table paged by "Afficher plus"', async () => {
    await storeProfile(page, { id: 'p_perso', name: 'Perso', isActive: true });
    await reenter(page, 'Léa');
    await openDictionary();
    await tableRows().first().waitFor();
    assert.match(await page.locator('.stage-lede').textContent(), /^Dictionnaire du profil Spotify actif \(Perso\)\. /);
    assert.equal(await page.getByText('300 classés · 100 à compléter · 3 genres · 4 sous-genres').count(), 1);
    // The "Compte" card reads the sync time as a date; 10:05 UTC is 11:05 in Paris.
    assert.equal(await page.getByText(/^Sync /).textContent(), 'Sync 01/03/2026 11:05');
    assert.equal(await page.getByText('Vue globale · 75% classés · 100 en attente').count(), 1);

    // Equal counts sort by name; only Pop has two sub-genres, so only Pop is open.
    const parents = await tree().locator(':scope > li > .knowledge-node').allTextContents();
    assert.deepEqual(parents, ['Tous les artistes400', 'À classer100', '▸Électronique 1 sous-genre100', '▸Pop 2 sous-genres100', '▸Rock 1 sous-genre100']);
    assert.deepEqual(await tree().locator('.knowledge-node.is-sub').allTextContents(), ['K-Pop50', 'Général · Pop50']);

    assert.equal(await tableRows().count(), 120);
    assert.deepEqual(await tableRows().first().locator('td').allTextContents(), ['Artiste 000', 'À classer', '400']);
    await page.getByRole('button', { name: 'Afficher plus (280 restants)' }).click();
    assert.equal(await tableRows().count(), 270);
    await page.getByRole('button', { name: 'Afficher plus (130 restants)' }).click();
    assert.equal(await tableRows().count(), 400);
    assert.equal(await page.getByRole('button', { name: /^Afficher plus/ }).count(), 0);
    await page.getByRole('columnheader', { name: 'Artiste' }).getByRole('button').click();
    assert.equal(await tableRows().count(), 120);

    await tableRows().filter({ hasText: 'Artiste 003' }).click();
    const card = page.getByRole('article', { name: 'Fiche de Artiste 003' });
    assert.equal(await card.locator('.knowledge-artist-target').textContent(), 'Dossier cible · Électronique');
    await page.getByRole('button', { name: 'Déplier les sous-genres de Rock' }).click();
    await tree().getByRole('button', { name: /^Indie/ }).click();
    assert.equal(await page.getByText('100 artistes dans ce sous-genre').count(), 1);
    assert.equal(await tableRows().count(), 100);
    assert.deepEqual(await tableRows().first().locator('td').allTextContents(), ['Artiste 001', 'Rock · Indie', '399']);
    assert.equal(await page.getByRole('article', { name: 'Fiche de Artiste 001' }).locator('.knowledge-artist-target').textContent(), 'Dossier cible · Rock/Indie');
    assert.deepEqual(await unstyledClasses(page), [], 'classes the style sheet does not know on the dictionary');
  });

  it('picks an artist with the keyboard: Tab reaches the rows, the arrows move, Enter or Space shows the artist', async () => {
    await tree().getByRole('button', { name: /^Tous les artistes/ }).click();
    await page.getByRole('columnheader', { name: 'Likes' }).getByRole('button').focus();
    const focusedArtist = () => page.evaluate(() => document.activeElement?.closest('tbody tr')?.cells[0]?.textContent ?? null);
    const cardName = () => page.getByRole('article', { name: /^Fiche de / }).getAttribute('aria-label');
    // The sort by name from the check above holds: Artiste 000, 001, … and 120 rows shown.
    const steps = [
      ['Tab', 'Artiste 000', 'Fiche de Artiste 000'],
      ['ArrowDown', 'Artiste 001', 'Fiche de Artiste 000'],
      ['ArrowDown', 'Artiste 002', 'Fiche de Artiste 000'],
      ['ArrowUp', 'Artiste 001', 'Fiche de Artiste 000'],
      ['End', 'Artiste 119', 'Fiche de Artiste 000'],
      ['Home', 'Artiste 000', 'Fiche de Artiste 000'],
      ['PageDown', 'Artiste 010', 'Fiche de Artiste 000'],
      ['ArrowUp', 'Artiste 009', 'Fiche de Artiste 000'],
      ['Enter', 'Artiste 009', 'Fiche de Artiste 009'],
      ['ArrowDown', 'Artiste 010', 'Fiche de Artiste 009'],
      ['Space', 'Artiste 010', 'Fiche de Artiste 010'],
      // The rows are one tab stop: out and back lands on the artist shown, not the row last focused.
      ['ArrowDown', 'Artiste 011', 'Fiche de Artiste 010'],
      ['Shift+Tab', null, 'Fiche de Artiste 010'],
      ['Tab', 'Artiste 010', 'Fiche de Artiste 010'],
    ];
    for (const [key, focused, card] of steps) {
      await page.keyboard.press(key);
      assert.deepEqual([key, await focusedArtist(), await cardName()], [key, focused, card]);
    }
    const selected = page.locator('[aria-selected=true]');
    assert.deepEqual(await selected.locator('td').allTextContents(), ['Artiste 010', 'Pop · K-Pop', '390']);
    assert.equal(await page.getByRole('article', { name: 'Fiche de Artiste 010' }).locator('.knowledge-artist-target').textContent(), 'Dossier cible · Pop/K-Pop');
  });

  it('starts every label of the genre tree at one left edge per level, parents as sub-genres', async () => {
    await page.getByRole('button', { name: 'Tout ouvrir' }).click();
    const edges = await tree().evaluate((list) => {
      const rows = Array.from(list.querySelectorAll(':scope > li > :first-child'));
      const subs = Array.from(list.querySelectorAll(':scope > li > ul > li > :first-child'));
      // The label is the row's text that names the node: its first text after the twist's column.
      const labelLeft = (row) => {
        const label = Array.from(row.querySelectorAll('span')).find((s) => !s.closest('[aria-hidden=true]') && s.children.length === 0 && s.textContent.trim());
        return Math.round(label.getBoundingClientRect().left - row.getBoundingClientRect().left);
      };
      return { parents: rows.map(labelLeft), subs: subs.map(labelLeft) };
    });
    assert.equal(edges.parents.length, 5);
    assert.equal(edges.subs.length, 4);
    assert.deepEqual(new Set(edges.parents).size, 1, `parent labels start at ${edges.parents}`);
    assert.deepEqual(new Set(edges.subs).size, 1, `sub-genre labels start at ${edges.subs}`);
    assert.ok(edges.subs[0] > edges.parents[0], 'sub-genres sit inside their parent');
  });

  it('syncs the dictionary from the account screen: refresh, mirror, pool, toast and last sync time', async () => {
    await page.getByRole('button', { name: 'Login local, cloud et presets de réglages' }).click();
    await page.locator('.account-health.is-online').waitFor();
    await page.getByLabel('Email').fill('lea@example.org');
    await page.getByLabel('Mot de passe', { exact: true }).fill('motdepasse');
    await page.getByRole('button', { name: 'Se connecter' }).click();
    assert.equal(await toastBody(page, 'Connecté'), 'lea@example.org');
    await page.getByText('Knowledge cloud pas encore synchronisée.').waitFor();

    cloudSeen.length = 0;
    await page.getByRole('button', { name: 'Sync knowledge' }).click();
    assert.equal(await toastBody(page, 'Knowledge synchronisée'), '300 artistes poussés vers le cloud · 2 genres comblés via le pool.');

    const [refresh, mirror, pool, second, ...rest] = cloudSeen;
    assert.deepEqual(rest, []);
    assert.deepEqual([refresh.method, refresh.path, refresh.body], ['POST', '/auth/refresh', { refreshToken: 'rt-1' }]);
    assert.deepEqual([mirror.method, mirror.path, mirror.auth], ['PUT', '/knowledge/mirror', 'Bearer at-2']);
    assert.equal(Object.keys(mirror.body.artists).length, 300);
    assert.equal(mirror.body.profileId, 'p_perso');
    assert.deepEqual([pool.method, pool.path, pool.auth], ['GET', '/knowledge/pool', 'Bearer at-2']);
    assert.equal(pool.query.get('keys').split(',').length, 100);
    assert.equal(Object.keys(second.body.artists).length, 302);
    assert.deepEqual(second.body.artists['artiste 004'], { likes: 396, name: 'Artiste 004', parent: 'Jazz', rawGenres: [], spotifyId: 'sp004', sub: 'Jazz' });

    const userId = await invokeCore(page, 'db_get_session');
    const link = await invokeCore(page, 'db_get_cloud_link', { userId });
    const shown = await page.evaluate(
      (at) => new Intl.DateTimeFormat('fr-FR', { day: '2-digit', month: 'short', hour: '2-digit', minute: '2-digit' }).format(new Date(at)),
      link.lastSyncAt,
    );
    await page.getByText(`Dernière sync knowledge : ${shown}`).waitFor();

    await openDictionary();
    await page.getByRole('button', { name: /Rafraîchir/ }).click();
    assert.equal(await toastBody(page, 'Dictionnaire à jour'), '400 artistes · profil actif.');
    await page.getByText('302 classés · 98 à compléter · 4 genres · 6 sous-genres').waitFor();
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(consoleErrors, []);
  });
});
