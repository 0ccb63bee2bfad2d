// The Spotify screen in Chromium against --serve, with the accounts service and the Web API on one
// fake on 127.0.0.1: the connection step and its client-id rule, saving a profile, the sign-in
// completed by calling the loopback callback as a browser would, the likes import with its
// progress panel and the rail's dock (one figure that never goes down), a failing import shown
// under "Import bloqué" with the core's text, and a second
// account linked under "Nouveau / libre" into a profile of its own.
// Run by tests/suites/30-browser (TUNEGROVE_BINARY names the debug binary).

import { createServer } from 'node:http';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { overlappingPairs, shootSizes, unstyledClasses } from './harness.mjs';
import { closeSpotifyScreen, openSpotifyScreen, signIn as answerConsent, storedProfileRows } from './spotifyScreen.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-spotify-'));
const clientId = '0123456789abcdef0123456789abcdef';
const likedTotal = 120;
const artists = [
  { id: 'a1', name: 'Muse', genres: ['alternative rock'] },
  { id: 'a2', name: 'Miles Davis', genres: ['jazz'] },
  { id: 'a3', name: 'Daft Punk', genres: ['french house'] },
  { id: 'a4', name: 'Inconnu Total', genres: [] },
];

// The accounts service and the Web API under one address. Each page of likes and each batch of
// artist records comes late, so the panel and the dock have time to show them; `likesDown` makes the likes answer 500.
const seen = [];
let likesDown = false;
// The account's picture on Spotify's image host, which the browser here never reaches (every
// outside address is cut), as an expired picture address fails.
const pictures = [{ url: 'https://i.scdn.co/image/ab6775700000ee85gone', width: 300, height: 300 }];
const spotify = createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => (body += chunk));
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    seen.push({ method: req.method, path: url.pathname, auth: req.headers.authorization ?? null, body });
    const json = (status, value) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(value));
    if (url.pathname === '/api/token') {
      const form = new URLSearchParams(body);
      if (form.get('grant_type') === 'authorization_code' && form.get('code') !== 'c0de') return json(400, { error: 'invalid_grant' });
      return json(200, { access_token: 'at-e2e', refresh_token: 'rt-e2e', expires_in: 3600 });
    }
    if (req.headers.authorization !== 'Bearer at-e2e') return json(401, { error: { status: 401 } });
    if (url.pathname === '/v1/me')
      return json(200, { id: 'ana', display_name: 'Ana', images: pictures });
    if (url.pathname === '/v1/me/tracks') {
      if (likesDown) return res.writeHead(500, { 'Content-Type': 'text/plain' }).end('Le service des likes est en maintenance.');
      const offset = Number(url.searchParams.get('offset') ?? 0);
      const count = Math.max(0, Math.min(50, likedTotal - offset));
      const items = Array.from({ length: count }, (_, i) => ({
        track: { artists: [{ id: artists[(offset + i) % artists.length].id, name: artists[(offset + i) % artists.length].name }] },
      }));
      return setTimeout(() => json(200, { items, total: likedTotal, offset, limit: 50 }), 900);
    }
    if (url.pathname === '/v1/artists') {
      const ids = (url.searchParams.get('ids') ?? '').split(',');
      const found = ids.map((id) => artists.find((a) => a.id === id)).filter(Boolean);
      return setTimeout(() => json(200, { artists: found }), 1200);
    }
    const single = /^\/v1\/artists\/([^/]+)$/.exec(url.pathname);
    if (single) {
      const artist = artists.find((a) => a.id === single[1]);
      return artist ? json(200, artist) : json(404, { error: { status: 404 } });
    }
    json(404, { error: { status: 404 } });
  });
});

let opened;
let page;

const spotifyScreen = () => page.locator('[data-screen=spotify]');
const button = (name) => spotifyScreen().getByRole('button', { name, exact: true });
const toasts = () =>
  page.locator('.toast').evaluateAll((cards) => cards.map((c) => [c.querySelector('.toast-title')?.textContent, c.querySelector('.toast-body')?.textContent]));
const invoke = (cmd, args) => page.evaluate(([cmd, args]) => window.__TUNEGROVE__.invoke(cmd, args), [cmd, args]);

async function waitForToast(title, body) {
  await page.waitForFunction(
    ([title, body]) =>
      Array.from(document.querySelectorAll('.toast')).some(
        (t) => t.querySelector('.toast-title')?.textContent === title && (body === null || t.querySelector('.toast-body')?.textContent === body),
      ),
    [title, body ?? null],
    { timeout: 60_000 },
  );
}

/** The identity line's words, its picture aside. */
const identityText = () => spotifyScreen().locator('.spotify-identity > span:not([aria-hidden])').textContent();

/** The box of an element as the page lays it out. */
const boxOf = (locator) =>
  locator.evaluate((el) => {
    const { top, bottom, left, right, width, height } = el.getBoundingClientRect();
    return { top, bottom, left, right, width, height };
  });

/** Lets the page's un-awaited store writes reach the core. */
const settleBridge = () => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));

/** The stored profiles of the one user, as [name, client id, active]. */
const storedProfiles = async () => (await storedProfileRows(page)).map((p) => [p.name, p.clientId, p.isActive]).sort();

/** Answers the consent page as the person would, through the loopback callback. */
async function signIn(app) {
  const { consent, redirect, answer } = await answerConsent(page, app);
  return { consent, redirect, page: answer };
}

before(async () => {
  opened = await openSpotifyScreen(spotify, root);
  page = opened.page;
});

after(() => closeSpotifyScreen(opened, spotify, root));

describe('the Spotify screen', () => {
  it('shows the connection step offline, and the client-id rule drives both buttons', async () => {
    await spotifyScreen().getByRole('heading', { name: 'Tes likes Spotify deviennent un dictionnaire' }).waitFor({ timeout: 30_000 });
    assert.deepEqual(await spotifyScreen().locator('.spotify-steps li').nth(1).locator('code').allTextContents(), [
      'http://127.0.0.1:41821/callback',
      'http://127.0.0.1:41822/callback',
    ]);
    const field = spotifyScreen().getByLabel('Client ID');
    for (const [text, enabled] of [
      ['0123456789abcde', false],
      ['0123456789abcdef', true],
      ['0123456789abcdeg', false],
      [clientId, true],
    ]) {
      await field.fill(text);
      assert.deepEqual(
        [await button('Enregistrer ce profil').isEnabled(), await button('Connecter Spotify et importer mes likes').isEnabled()],
        [enabled, enabled],
        text,
      );
    }
    assert.equal(seen.length, 0, 'nothing asked of Spotify yet');

    // The profile's buttons sit under the fields they save, at a button's size.
    const input = await boxOf(field);
    for (const name of ['Enregistrer ce profil', 'Supprimer ce profil']) {
      const box = await boxOf(button(name));
      assert.ok(box.height <= 40 && box.width > 2 * box.height, `${name}: ${JSON.stringify(box)}`);
      assert.ok(box.top >= input.bottom && box.top - input.bottom <= 24, `${name} at ${box.top}, the field ending at ${input.bottom}`);
      assert.ok(box.left >= input.left - 1 && box.right <= input.right + 1, `${name} within the field's width`);
    }
    assert.ok((await boxOf(button('Enregistrer ce profil'))).left - input.left <= 1, 'the first button starts where the field starts');
  });

  it('saves a profile: listed in the choice and kept by the core', async () => {
    await spotifyScreen().getByLabel('Nom du profil').fill('Perso');
    await button('Enregistrer ce profil').click();
    await waitForToast('Profil enregistré', 'Perso · session & dictionnaire séparés des autres profils.');
    const choice = spotifyScreen().getByLabel('Profils sauvegardés');
    assert.deepEqual(await choice.locator('option').allTextContents(), ['Nouveau / libre', 'Perso · 0123…cdef']);
    assert.deepEqual(await storedProfiles(), [['Perso', clientId, true]]);
  });

  it('connects through the browser sign-in and imports the likes, the panel going to "Base de savoir enregistrée"', async () => {
    // What the panel shows, as it changes.
    await page.evaluate(() => {
      const shown = (window.__panel = { headlines: [], percents: [], details: [], dock: [] });
      const note = (list, value) => value && list.at(-1) !== value && list.push(value);
      new MutationObserver(() => {
        const panel = document.querySelector('.spotify-progress');
        if (!panel) return;
        note(shown.headlines, panel.querySelector('.analysis-headline')?.getAttribute('aria-label'));
        note(shown.percents, panel.querySelector('.analysis-meta span')?.textContent);
        note(shown.details, panel.querySelector('.analysis-detail')?.textContent);
        // The rail's dock, as a person reads it beside the panel: "Likes 42%".
        note(shown.dock, /(\d+)%$/.exec(document.querySelector('[role=group][aria-label="Tâches en cours"]')?.textContent ?? '')?.[1]);
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    // The import's answer is held until the panel has shown its end (30 s at most).
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/__tunegrove/invoke', async (route) => {
      if (JSON.parse(route.request().postData() ?? '{}').cmd !== 'spotify_sync_likes') return route.fallback();
      const response = await route.fetch({ timeout: 0 });
      await Promise.race([held, new Promise((resolve) => setTimeout(resolve, 30_000))]);
      await route.fulfill({ response });
    });

    await button('Connecter Spotify et importer mes likes').click();
    const { consent, redirect, page: answer } = await signIn(clientId);
    assert.equal(consent.searchParams.get('client_id'), clientId);
    assert.match(redirect, /^http:\/\/127\.0\.0\.1:4182[12]\/callback$/);
    assert.match(answer, /Compte lié/);

    const panel = spotifyScreen().getByRole('region', { name: 'Import de tes titres likés' });
    await panel.waitFor({ timeout: 60_000 });
    assert.equal(await panel.locator('.analysis-term-title').textContent(), 'tunegrove · import');
    await panel.locator('.analysis-headline[aria-label="Base de savoir enregistrée"]').waitFor({ timeout: 60_000 });
    await panel.locator('.analysis-meta span', { hasText: /^100%$/ }).waitFor({ timeout: 30_000 });
    const dock = page.getByRole('group', { name: 'Tâches en cours' });
    assert.match(await dock.textContent(), /100%$/, 'the dock reads the figure of the panel');
    release();
    await waitForToast('Dictionnaire prêt');
    await page.unroute('**/__tunegrove/invoke');

    const shown = await page.evaluate(() => window.__panel);
    assert.ok(shown.headlines.includes('Titres likés 50/120'), shown.headlines.join(' | '));
    assert.ok(shown.details.includes('50 / 120 · Patience — un gros compte = plus de pages à charger.'), shown.details.join(' | '));
    const percents = shown.percents.filter((p) => p.endsWith('%')).map((p) => Number(p.slice(0, -1)));
    assert.ok(percents.some((p) => p > 0 && p < 100), shown.percents.join(' | '));
    assert.equal(percents.at(-1), 100, shown.percents.join(' | '));
    // The import ends in the enrichment's phases: neither figure starts over when they begin.
    assert.deepEqual(percents, [...percents].sort((a, b) => a - b), `panel: ${shown.percents.join(' | ')}`);
    const docked = shown.dock.map(Number);
    assert.ok(docked.length > 2, shown.dock.join(' | '));
    assert.deepEqual(docked, [...docked].sort((a, b) => a - b), `dock: ${shown.dock.join(' | ')}`);

    const status = await invoke('spotify_status');
    const [title, body] = (await toasts()).find(([t]) => t === 'Dictionnaire prêt');
    assert.equal(body, `120 likes · ${status.knowledge.classifiedArtists} artistes classés. Va dans Mes fichiers → Actualiser l’analyse pour en profiter.`);
    assert.equal(title, 'Dictionnaire prêt');
    const when = new Date(Number(status.knowledge.syncedAt) * 1000).toLocaleString('fr-FR', {
      dateStyle: 'short',
      timeStyle: 'short',
      timeZone: 'Europe/Paris',
    });
    assert.equal(await identityText(), `Perso · Ana · dernière mise à jour ${when}`);
    await spotifyScreen().getByText('Artistes avec un genre').waitFor();
    assert.ok((await spotifyScreen().locator('.spotify-group-row').count()) >= 2);
    assert.ok(seen.some((r) => r.path === '/v1/me/tracks'));
    assert.deepEqual(await unstyledClasses(page), [], 'classes the style sheet does not know on the imported account');
  });

  it('offers the account’s picture under its heading, and a picture that cannot load shows the letter on its sphere', async () => {
    const offer = spotifyScreen().getByRole('region', { name: 'Photo Spotify' });
    // A picture that cannot load shows the account's letter on its sphere, round, never a broken image.
    const broken = await spotifyScreen().evaluate((screen) =>
      Array.from(screen.querySelectorAll('img'))
        .filter((img) => img.getBoundingClientRect().width > 0 && (!img.complete || img.naturalWidth === 0))
        .map((img) => img.src),
    );
    assert.deepEqual(broken, [], 'pictures shown broken');
    for (const place of [offer, spotifyScreen().locator('.spotify-identity')]) {
      const face = await place.getByText('A', { exact: true }).evaluate((el) => {
        const style = getComputedStyle(el);
        const { width, height } = el.getBoundingClientRect();
        return { width: Math.round(width), height: Math.round(height), radius: style.borderRadius, fill: style.backgroundImage };
      });
      assert.equal(face.width, face.height, JSON.stringify(face));
      assert.ok(face.width >= 32, JSON.stringify(face));
      assert.match(face.radius, /^50%|\d{2,}px$/, JSON.stringify(face));
      assert.match(face.fill, /radial-gradient/, JSON.stringify(face));
    }
    // The picture offer reads heading, text, then the buttons the heading introduces.
    const heading = await boxOf(offer.getByRole('heading', { name: 'Utiliser ta photo Spotify ?' }));
    for (const name of ['Oui, l’utiliser', 'Plus tard']) {
      const box = await boxOf(offer.getByRole('button', { name }));
      assert.ok(box.top >= heading.bottom, `${name} under the heading`);
      assert.ok(box.left >= heading.left - 1, `${name} not left of the heading`);
    }
  });

  it('reads the top bar’s lede in at most three lines beside or above its buttons, down to 1024 px wide', async () => {
    const top = spotifyScreen().locator('header').first();
    for (const size of [{ width: 1440, height: 900 }, { width: 1080, height: 700 }, { width: 1024, height: 700 }]) {
      await page.setViewportSize(size);
      const bar = await top.evaluate((header) => {
        const lede = header.querySelector('p:not(.eyebrow)');
        const lines = Math.round(lede.getBoundingClientRect().height / parseFloat(getComputedStyle(lede).lineHeight));
        const boxes = [...header.children].map((el) => {
          const { left, right, top, bottom } = el.getBoundingClientRect();
          return { what: el.textContent.slice(0, 24), box: { left, right, top, bottom } };
        });
        // A button is cut when its words leave its box or the box leaves the window.
        const buttons = [...header.querySelectorAll('button')].map((b) => {
          const box = b.getBoundingClientRect();
          const words = document.createRange();
          words.selectNodeContents(b.firstChild);
          const text = words.getBoundingClientRect();
          return text.left < box.left - 0.5 || text.right > box.right + 0.5 || box.right > innerWidth;
        });
        return { lines, boxes, buttonsCut: buttons.some(Boolean), buttons: buttons.length };
      });
      assert.equal(bar.buttons, 3, 'the connected account’s three buttons');
      assert.ok(bar.lines >= 1 && bar.lines <= 3, `${size.width}×${size.height}: the lede in ${bar.lines} lines`);
      assert.deepEqual({ overlaps: overlappingPairs(bar.boxes), buttonsCut: bar.buttonsCut }, { overlaps: [], buttonsCut: false }, `${size.width}×${size.height}`);
    }
    await shootSizes(page, 'spotify-top', { fullPage: false });
    await page.setViewportSize({ width: 1400, height: 1000 });
  });

  it('a failing import shows "Import bloqué" with the core’s text', async () => {
    likesDown = true;
    await button('Mettre à jour depuis Spotify').click();
    const blocked = spotifyScreen().getByRole('alert', { name: 'Import bloqué' });
    await blocked.waitFor({ timeout: 60_000 });
    assert.equal(await blocked.locator('.error-line').textContent(), 'Spotify API : Le service des likes est en maintenance.');
    await button('Mettre à jour depuis Spotify').waitFor();
    assert.ok(!(await toasts()).some(([t]) => t === 'Likes importés'));
  });

  it('a second account under "Nouveau / libre" gets its own profile and its own import; the first stays as it was', async () => {
    likesDown = false;
    const otherApp = 'fedcba9876543210fedcba9876543210';
    await button('Déconnecter le compte').click();
    await waitForToast('Spotify déconnecté');
    // The core forgets the client id with the tokens, and the page's profile with it.
    await settleBridge();
    const first = await storedProfiles();
    assert.deepEqual(first, [['Perso', '', true]]);

    await spotifyScreen().getByLabel('Profils sauvegardés').selectOption({ label: 'Nouveau / libre' });
    await spotifyScreen().getByLabel('Nom du profil').fill('DJ');
    await spotifyScreen().getByLabel('Client ID').pressSequentially(otherApp.slice(0, 20));
    await spotifyScreen().getByLabel('Client ID').fill(otherApp);
    await settleBridge();
    assert.deepEqual(await storedProfiles(), first, 'typing under "Nouveau / libre" writes into no saved profile');
    // The form is about a new account: nothing of the first account's dictionary is promised.
    await spotifyScreen().getByRole('heading', { name: 'Tes likes Spotify deviennent un dictionnaire' }).waitFor();

    await button('Connecter Spotify et importer mes likes').click();
    await signIn(otherApp);
    await waitForToast('Dictionnaire prêt');
    assert.ok(!(await toasts()).some(([, body]) => body?.startsWith('Session OK')), 'the new account is imported, not taken for the first');
    assert.deepEqual(await storedProfiles(), [
      ['DJ', otherApp, true],
      ['Perso', '', false],
    ]);
    assert.match(await identityText(), /^DJ · Ana · dernière mise à jour /);

    assert.deepEqual(opened.pageErrors, []);
    assert.deepEqual(opened.consoleErrors, []);
  });
});
