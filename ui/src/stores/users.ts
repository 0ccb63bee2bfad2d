// The local users in the page: the list (loaded once per page, merged on reloads), the session
// user the core remembers, and the one-time hand-over of the old browser storage.

import { isDesktop } from '../core/bridge';
import { underscoreId } from '../lib/ids';
import { buildLegacyPayload, legacyKeysToPurge, migratedMarker, storageKeys, userKeysOf } from '../lib/legacy';
import {
  type DbUser,
  type LooseUser,
  mergeLoadedUsers,
  newUserColor,
  newUserName,
  normalizeUser,
  renamedUserName,
  usersByRecency as byRecency,
} from '../lib/users';
import * as core from '../api/users';
import { setUserScope } from './userScope';

let users: DbUser[] = [];
/** undefined: not known yet; null: nobody. */
let sessionId: string | null | undefined;
let firstLoad: Promise<void> | null = null;
let ready = false;
let handOver: Promise<void> | null = null;
let purged = false;

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// Who entered in this page's life. Session storage outlives a reload of the page but not a new
// start of the program (nor another tab), so a reload can bring that user back while every start
// still shows the gate.
const enteredKey = 'tunegrove.session.entered';

function markEntered(id: string | null): void {
  try {
    if (id) window.sessionStorage.setItem(enteredKey, id);
    else window.sessionStorage.removeItem(enteredKey);
  } catch {
    // Without session storage a reload shows the gate, as a start does.
  }
}

function enteredBeforeReload(): string | null {
  try {
    return window.sessionStorage.getItem(enteredKey);
  } catch {
    return null;
  }
}

function removeKeys(pick: (keys: string[]) => string[]): void {
  const store = storage();
  if (!store) return;
  for (const key of pick(storageKeys(store))) store.removeItem(key);
}

/** Removes every "tunegrove." key of the browser storage but the hand-over marker. */
export function purgeLegacyKeys(): void {
  removeKeys(legacyKeysToPurge);
}

/**
 * Hands the old browser storage to the core once (marker "1" afterwards); concurrent callers share
 * one hand-over. The purge runs once per page, so keys a screen writes during a run last until the
 * next start.
 */
export function migrateLegacyStorage(): Promise<void> {
  if (!isDesktop) return Promise.resolve();
  const store = storage();
  if (!store) return Promise.resolve();
  if (store.getItem(migratedMarker) === '1') {
    if (!purged) {
      purged = true;
      purgeLegacyKeys();
    }
    return Promise.resolve();
  }
  if (handOver) return handOver;
  handOver = core
    .migrateLegacy(buildLegacyPayload(store, Date.now()))
    .then(
      () => {
        store.setItem(migratedMarker, '1');
        purged = true;
        purgeLegacyKeys();
      },
      (error: unknown) => console.error('[Tunegrove] migration DB:', error),
    )
    .finally(() => {
      handOver = null;
    });
  return handOver;
}

async function runLoad(force: boolean): Promise<void> {
  try {
    if (isDesktop) {
      await migrateLegacyStorage();
      const [loaded, session] = await Promise.all([core.listUsers(), core.fetchSession()]);
      const now = Date.now();
      users = mergeLoadedUsers(
        (loaded ?? []).map((u) => normalizeUser(u as LooseUser, now)),
        users,
      );
      if (!force || sessionId === undefined) sessionId = session ?? null;
    }
  } catch {
    // The list stays as it was; the gate still opens.
  } finally {
    ready = true;
  }
}

/** Loads the users; without `force` every caller after the first shares the first load. */
export function loadUsers(force = false): Promise<void> {
  if (force) return runLoad(true);
  if (!firstLoad) firstLoad = runLoad(false);
  return firstLoad;
}

const find = (id: string) => users.find((u) => u.id === id) ?? null;

function put(user: DbUser): DbUser {
  const at = users.findIndex((u) => u.id === user.id);
  users = at < 0 ? [...users, user] : users.map((u, i) => (i === at ? user : u));
  return user;
}

/** Normalises `changes` over the user `id`, keeps it and sends it; null when no user has that id. */
async function update(id: string, changes: (u: DbUser) => Partial<DbUser>): Promise<DbUser | null> {
  const current = find(id);
  if (!current) return null;
  const next = put(normalizeUser({ ...current, ...changes(current) }, Date.now()));
  await core.upsertUser(next);
  return next;
}

export const usersByRecency = (): DbUser[] => byRecency(users);

/** The session id the core gave, when it names a known user. */
export const sessionUserId = (): string | null => (sessionId && find(sessionId) ? sessionId : null);

export const sessionUser = (): DbUser | null => {
  const id = sessionUserId();
  return id ? find(id) : null;
};

export const usersReady = (): boolean => ready || !isDesktop;

/** Makes `id` the session user; rejects with the core's refusal (a locked profile, for one). */
export async function enterUser(id: string): Promise<DbUser | null> {
  const entered = await update(id, () => ({ lastUsedAt: Date.now() }));
  if (!entered) return null;
  sessionId = id;
  await core.storeSession(id);
  setUserScope(id);
  markEntered(id);
  return entered;
}

/**
 * After a reload of the page: the user who had entered before it, when the core still holds them
 * (its session row names them and, for a protected profile, this run's unlock still stands);
 * null sends the page to the gate.
 */
export async function resumeEnteredUser(): Promise<DbUser | null> {
  const id = enteredBeforeReload();
  if (!id || id !== sessionUserId()) {
    markEntered(null);
    return null;
  }
  // The core refuses a locked profile before anything of the user is touched.
  const held = await core.storeSession(id).then(
    () => true,
    () => false,
  );
  if (!held) {
    markEntered(null);
    return null;
  }
  return enterUser(id).catch(() => null);
}

export function leaveSession(): void {
  sessionId = null;
  markEntered(null);
  core.storeSession(null).catch(() => {});
  setUserScope(null);
}

export async function createUser(pseudo: string, color?: string | null): Promise<DbUser> {
  if (!ready) await loadUsers();
  const now = Date.now();
  const user = put(
    normalizeUser({ id: underscoreId('u', now), name: newUserName(pseudo), color: newUserColor(color, users), createdAt: now, lastUsedAt: now }, now),
  );
  await core.upsertUser(user);
  return user;
}

export const renameUser = (id: string, name: string) => update(id, (u) => ({ name: renamedUserName(u, name) }));
export const recolorUser = (id: string, color: string) => update(id, () => ({ color }));
export const setUserAvatar = (id: string, avatarUrl: string | null) => update(id, () => ({ avatarUrl }));

/** Removes the user from the page, its browser keys and, in the core, its data. */
export async function removeUser(id: string): Promise<void> {
  const wasSession = sessionId === id;
  users = users.filter((u) => u.id !== id);
  removeKeys((keys) => userKeysOf(id, keys));
  await core.deleteUser(id);
  if (wasSession) leaveSession();
}

export const usersStore = {
  loadUsers,
  usersByRecency,
  sessionUserId,
  sessionUser,
  enterUser,
  leaveSession,
  createUser,
  renameUser,
  recolorUser,
  setUserAvatar,
  removeUser,
};

/** Forgets everything (tests). */
export function resetUsersStore(): void {
  users = [];
  sessionId = undefined;
  firstLoad = null;
  ready = false;
  handOver = null;
  purged = false;
}
