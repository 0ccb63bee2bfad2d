// What the Spotify screen's browser checks share: a fake Spotify (the accounts service and the Web
// API under one address on 127.0.0.1) that the core is pointed at, the core's --serve with a first
// user entered and on the Spotify screen, the sign-in answered through the loopback callback as a
// browser would, and the profile rows the core keeps.

import { rmSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { collectErrors, launchBrowser, startServe, stopServe } from './harness.mjs';

/**
 * Starts the fake, the core under `root` and Chromium, enters "Léa" and opens the Spotify screen;
 * `onPage(page)` runs once the page is loaded, before anything is done on it.
 */
export async function openSpotifyScreen(fake, root, { onPage = async () => {} } = {}) {
  await new Promise((resolve, reject) => fake.once('error', reject).listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${fake.address().port}`;
  process.env.TUNEGROVE_SPOTIFY_ACCOUNTS_URL = base;
  process.env.TUNEGROVE_SPOTIFY_API_URL = base;
  const { server, address } = await startServe(process.env.TUNEGROVE_BINARY, root);
  const { context, page, aborted } = await launchBrowser(join(root, 'chromium'), { viewport: { width: 1400, height: 1000 } });
  const { consoleErrors, pageErrors } = collectErrors(page, (source) => aborted.has(source));
  await page.goto(address);
  await onPage(page);

  await page.getByPlaceholder('ex. Orvel').fill('Léa');
  await page.getByRole('button', { name: 'Allumer Tunegrove' }).click();
  await page.locator('.toast-title', { hasText: 'C’est parti' }).first().waitFor({ timeout: 60_000 });
  await page.getByRole('button', { name: 'Importer tes likes pour enrichir le dictionnaire de genres' }).click();
  await page.locator('[data-screen=spotify]').getByRole('heading', { name: 'Spotify', level: 1 }).waitFor({ timeout: 60_000 });
  return { server, context, page, consoleErrors, pageErrors };
}

/** Ends what openSpotifyScreen started and removes `root`. */
export async function closeSpotifyScreen(opened, fake, root) {
  await opened?.context.close();
  await stopServe(opened?.server);
  await new Promise((resolve) => fake.close(resolve));
  rmSync(root, { recursive: true, force: true });
}

/** The consent address the core asked the shell to open last for that application. */
async function consentAddress(page, app) {
  const base = process.env.TUNEGROVE_SPOTIFY_ACCOUNTS_URL;
  for (let i = 0; i < 600; i++) {
    const opened = await page.evaluate(() => fetch('/__tunegrove/test/opened').then((r) => r.json()));
    const url = opened.urls.findLast((u) => u.startsWith(`${base}/authorize?`) && new URL(u).searchParams.get('client_id') === app);
    if (url) return new URL(url);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no consent address opened for ${app}`);
}

/** Answers the consent page of that application as the person would, through the loopback callback. */
export async function signIn(page, app) {
  const consent = await consentAddress(page, app);
  const redirect = consent.searchParams.get('redirect_uri');
  const callback = await fetch(`${redirect}?code=c0de&state=${encodeURIComponent(consent.searchParams.get('state'))}`);
  assert.equal(callback.status, 200);
  return { consent, redirect, answer: await callback.text() };
}

/** The profile rows the core keeps for the one user. */
export async function storedProfileRows(page) {
  const invoke = (cmd, args) => page.evaluate(([cmd, args]) => window.__TUNEGROVE__.invoke(cmd, args), [cmd, args]);
  const [user] = await invoke('db_list_users');
  return invoke('db_list_spotify_profiles', { userId: user.id });
}
