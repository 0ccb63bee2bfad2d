// Steps the Spotify-side browser tests share: the first user through the gate, entering again
// after a reload, the core's own commands called from the page, views and toasts.

/** The core's command `cmd`, sent through the page's bridge. */
export const invokeCore = (page, cmd, args) => page.evaluate(([c, a]) => window.__TUNEGROVE__.invoke(c, a), [cmd, args]);

export const waitForView = (page, view) =>
  page.waitForFunction((v) => document.querySelector('.app-frame')?.getAttribute('data-view') === v, view);

const waitForSession = (page, state) =>
  page.waitForFunction((s) => document.querySelector('.app-frame')?.getAttribute('data-session') === s, state);

/** Creates the first local user on an empty database and waits for the open session. */
export async function createFirstUser(page, name) {
  await page.waitForFunction(() => document.querySelector('.gate-title')?.textContent === 'Crée ton profil');
  await page.getByPlaceholder('ex. Orvel').fill(name);
  await page.getByRole('button', { name: 'Allumer Tunegrove' }).click();
  await waitForSession(page, 'open');
}

/**
 * Reloads the page, so the stores read what the core holds now; the user still entered in the
 * core comes straight back, else `name` is picked at the gate.
 */
export async function reenter(page, name) {
  await page.reload();
  await page.waitForFunction(
    () => document.querySelector('.app-frame')?.getAttribute('data-session') === 'open' || document.querySelector('.gate-title')?.textContent === 'Qui écoute\u00a0?',
  );
  if ((await page.locator('.app-frame').getAttribute('data-session')) !== 'open') await page.getByRole('button', { name: new RegExp(name) }).click();
  await waitForSession(page, 'open');
}

/** Stores a Spotify profile of the session's user through the core's own command. */
export async function storeProfile(page, fields) {
  const userId = await invokeCore(page, 'db_get_session');
  const now = Date.now();
  const profile = {
    userId,
    clientId: `${fields.id}-client`,
    createdAt: now,
    lastUsedAt: now,
    displayName: null,
    avatarUrl: null,
    lastSyncedAt: null,
    likedCount: 0,
    artistCount: 0,
    groupCount: 0,
    isActive: false,
    ...fields,
  };
  await invokeCore(page, 'db_upsert_spotify_profile', { profile });
  return profile;
}

/** Waits for the toast titled `title` (a navigation toast may land after it) and reads its body. */
export async function toastBody(page, title) {
  const toast = page.locator('.toast').filter({ has: page.locator('.toast-title', { hasText: title }) }).last();
  await toast.waitFor();
  return toast.locator('.toast-body').textContent();
}
