// The browser-storage data of the era before the database: the one payload that hands it to the
// core, and which "tunegrove." keys a start removes.

import { normalizeProfile } from './profiles';
import type { DbUser } from './users';

/** Set to "1" once the hand-over succeeded; the only "tunegrove." key that survives a start. */
export const migratedMarker = 'tunegrove.db.frontendMigrated.v1';

const storagePrefix = 'tunegrove.';

/** The per-user key prefix of `userId`. */
export const userKeyPrefix = (userId: string): string => `tunegrove.u.${userId}.`;

/** Global keys of the single-user era, each with the per-user key name that replaced it. */
export const legacyKeyMap: Readonly<Record<string, string>> = Object.freeze({
  'tunegrove.prefs.v1': 'prefs.v1',
  'tunegrove.spotify.profiles.v1': 'spotify.profiles.v1',
  'tunegrove.libraries.v1': 'libraries.v1',
  'tunegrove.spotify.imports.v1': 'spotify.imports.v1',
  'tunegrove.spotify.clientId': 'spotify.clientId',
});

/** Read side of the browser storage (a `Storage` fits). */
export interface StorageView {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
}

export function storageKeys(storage: StorageView): string[] {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null) keys.push(key);
  }
  return keys;
}

/** The keys a start removes: every "tunegrove." key but the marker. */
export const legacyKeysToPurge = (keys: readonly string[]): string[] =>
  keys.filter((k) => k.startsWith(storagePrefix) && k !== migratedMarker);

/** The keys of one user's own data. */
export const userKeysOf = (userId: string, keys: readonly string[]): string[] =>
  keys.filter((k) => k.startsWith(userKeyPrefix(userId)));

type Obj = Record<string, unknown>;

/** A user as the old storage held it, with the defaults filled in (not snapped to the palette). */
export type LegacyUser = DbUser;

export type LegacyFrontendPayload = {
  users: LegacyUser[];
  sessionUserId: string | null;
  prefsByUser: Record<string, unknown>;
  profilesByUser: Record<string, { activeId: string | null; profiles: Obj[] }>;
  librariesByUser: Record<string, { activeId: string | null; scans: Array<{ scan: Obj; result: Obj }> }>;
  importsByUser: Record<string, { activeId: string | null; imports: Obj[] }>;
};

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const trimmedOrNull = (v: unknown): string | null => (typeof v === 'string' && v.trim() ? v.trim() : null);
const num = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function parsed(storage: StorageView, key: string): unknown {
  const raw = storage.getItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

/** The owner's value of a kind: its per-user key, else the global key of the same data. */
function ownerValue(storage: StorageView, owner: string, name: string, globalKey?: string): unknown {
  const own = parsed(storage, userKeyPrefix(owner) + name);
  if (own !== undefined) return own;
  return globalKey === undefined ? undefined : parsed(storage, globalKey);
}

const globalKeyOf = (name: string) => Object.keys(legacyKeyMap).find((k) => legacyKeyMap[k] === name);

/** A stored collection: {activeId, <entries>} or, in older data, the bare list. */
function collection(value: unknown, entries: string): { activeId: string | null; items: unknown[] } | null {
  if (Array.isArray(value)) return { activeId: null, items: value };
  if (!isObj(value)) return null;
  return { activeId: text(value.activeId), items: list(value[entries]) };
}

function profilesOf(owner: string, value: unknown, now: number) {
  const stored = collection(value, 'profiles');
  if (!stored) return null;
  const { activeId } = stored;
  const profiles = stored.items
    .filter((p): p is Obj => isObj(p) && typeof p.id === 'string' && typeof p.clientId === 'string')
    .map((p) => ({ ...normalizeProfile(p as { id: string }, now), userId: owner, isActive: p.id === activeId }));
  return profiles.length ? { activeId, profiles } : null;
}

// The stored result is sent with every key the core requires, so one old, thinner result does not
// make the whole hand-over fail at every start.
function scanResultOf(stored: Obj, root: string) {
  return {
    root: text(stored.root) ?? root,
    fileCount: num(stored.fileCount, 0),
    unreadCount: num(stored.unreadCount, 0),
    unknownCount: num(stored.unknownCount, 0),
    lookedUpCount: num(stored.lookedUpCount, 0),
    sortedPercent: num(stored.sortedPercent, 0),
    groups: list(stored.groups),
  };
}

function librariesOf(storage: StorageView, owner: string, value: unknown, now: number) {
  const stored = collection(value, 'analyses');
  if (!stored) return null;
  const { activeId } = stored;
  const scans: Array<{ scan: Obj; result: Obj }> = [];
  for (const entry of stored.items) {
    if (!isObj(entry) || typeof entry.id !== 'string') continue;
    const saved = parsed(storage, `${userKeyPrefix(owner)}libraries.scan.${entry.id}`);
    if (!isObj(saved) || !Array.isArray(saved.groups)) continue;
    const root = text(entry.root) ?? text(saved.root) ?? '';
    const result = scanResultOf(saved, root);
    scans.push({
      scan: {
        id: entry.id,
        userId: owner,
        root,
        savedAt: num(entry.savedAt, now),
        selectedFolder: text(entry.selectedFolder),
        mode: text(entry.mode) ?? 'copy',
        fileCount: num(entry.fileCount, result.fileCount),
        unreadCount: num(entry.unreadCount, result.unreadCount),
        unknownCount: num(entry.unknownCount, result.unknownCount),
        lookedUpCount: num(entry.lookedUpCount, result.lookedUpCount),
        sortedPercent: num(entry.sortedPercent, result.sortedPercent),
        groupCount: num(entry.groupCount, result.groups.length),
        folderCount: num(entry.folderCount, 0),
        durationSecs: num(entry.durationSecs, 0),
        topGenres: list(entry.topGenres),
        detectionLog: list(entry.detectionLog),
        isActive: entry.id === activeId,
      },
      result,
    });
  }
  return scans.length ? { activeId, scans } : null;
}

function importsOf(owner: string, value: unknown, now: number) {
  const stored = collection(value, 'imports');
  if (!stored) return null;
  const { activeId } = stored;
  const imports = stored.items
    .filter((i): i is Obj => isObj(i) && typeof i.id === 'string')
    .map((i) => ({
      id: i.id,
      userId: owner,
      profileId: text(i.profileId) ?? '',
      profileName: text(i.profileName) ?? 'Spotify',
      displayName: text(i.displayName),
      avatarUrl: text(i.avatarUrl),
      syncedAt: text(i.syncedAt),
      savedAt: num(i.savedAt, now),
      likedCount: num(i.likedCount, 0),
      artistCount: num(i.artistCount, 0),
      classifiedArtists: num(i.classifiedArtists, 0),
      groupCount: num(i.groupCount, 0),
      topGenres: list(i.topGenres),
      isActive: i.id === activeId,
    }));
  return imports.length ? { activeId, imports } : null;
}

/** Everything the browser storage still holds of the era before the database, as one payload. */
export function buildLegacyPayload(storage: StorageView, now: number): LegacyFrontendPayload {
  const stored = parsed(storage, 'tunegrove.users.v1');
  const users: LegacyUser[] = list(isObj(stored) ? stored.users : undefined)
    .filter((u): u is Obj => isObj(u) && typeof u.id === 'string')
    .map((u) => ({
      id: u.id as string,
      name: text(u.name) ?? 'Utilisateur',
      color: text(u.color) ?? '#5EC4B0',
      avatarUrl: trimmedOrNull(u.avatarUrl),
      createdAt: num(u.createdAt, 0) || now,
      lastUsedAt: num(u.lastUsedAt, 0) || now,
    }));
  const payload: LegacyFrontendPayload = {
    users,
    sessionUserId: trimmedOrNull(storage.getItem('tunegrove.session.userId')),
    prefsByUser: {},
    profilesByUser: {},
    librariesByUser: {},
    importsByUser: {},
  };
  const owners = users.length ? users.map((u) => u.id) : ['legacy'];
  for (const owner of owners) {
    const prefs = ownerValue(storage, owner, 'prefs.v1', globalKeyOf('prefs.v1'));
    if (prefs !== undefined) payload.prefsByUser[owner] = prefs;
    const profiles = profilesOf(owner, ownerValue(storage, owner, 'spotify.profiles.v1', globalKeyOf('spotify.profiles.v1')), now);
    if (profiles) payload.profilesByUser[owner] = profiles;
    const libraries = librariesOf(storage, owner, ownerValue(storage, owner, 'libraries.v3', globalKeyOf('libraries.v1')), now);
    if (libraries) payload.librariesByUser[owner] = libraries;
    const importsValue =
      ownerValue(storage, owner, 'spotify.imports.v2') ??
      ownerValue(storage, owner, 'spotify.imports.v1', globalKeyOf('spotify.imports.v1'));
    const imports = importsOf(owner, importsValue, now);
    if (imports) payload.importsByUser[owner] = imports;
  }
  return payload;
}
