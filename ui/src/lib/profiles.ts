// Pure rules of the Spotify profiles: normalising a stored record, ranking and de-duplication
// by client id (one Spotify application is one profile).

import type { DbSpotifyProfile } from './records';

/** The interface's form of a stored profile; tokens never reach the page. */
export type SpotifyProfile = Omit<DbSpotifyProfile, 'userId' | 'isActive'>;

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const time = (value: unknown, now: number): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : now;

export function normalizeProfile(record: Partial<DbSpotifyProfile> & { id: string }, now = Date.now()): SpotifyProfile {
  const name = text(record.name);
  return {
    id: record.id,
    name: name && name.trim() ? name : 'Spotify',
    clientId: text(record.clientId) ?? '',
    createdAt: time(record.createdAt, now),
    lastUsedAt: time(record.lastUsedAt, now),
    displayName: text(record.displayName),
    avatarUrl: text(record.avatarUrl),
    lastSyncedAt: typeof record.lastSyncedAt === 'number' ? record.lastSyncedAt : null,
    likedCount: count(record.likedCount),
    artistCount: count(record.artistCount),
    groupCount: count(record.groupCount),
  };
}

export const clientIdKey = (clientId: string): string => clientId.trim().toLowerCase();

/** Likes first, then artists, then the latest sync; the older profile wins what remains. */
export function profileRank(p: SpotifyProfile): number {
  return (
    count(p.likedCount) * 1_000_000 +
    count(p.artistCount) * 1_000 +
    count(p.lastSyncedAt) / 1_000_000 +
    (Number.MAX_SAFE_INTEGER - count(p.createdAt)) / 1e15
  );
}

export function dedupeProfilesByClientId(profiles: SpotifyProfile[]): SpotifyProfile[] {
  const best = new Map<string, SpotifyProfile>();
  const withoutClient: SpotifyProfile[] = [];
  for (const profile of profiles) {
    const key = clientIdKey(profile.clientId);
    if (!key) {
      withoutClient.push(profile);
      continue;
    }
    const kept = best.get(key);
    if (!kept || profileRank(profile) > profileRank(kept)) best.set(key, profile);
  }
  return [...best.values(), ...withoutClient];
}

export const profilesByRecency = (profiles: SpotifyProfile[]): SpotifyProfile[] =>
  [...profiles].sort((a, b) => b.lastUsedAt - a.lastUsedAt);

/** The letter a profile picture falls back to: the name's first character, "?" without a name. */
export const pictureInitial = (name: string): string => Array.from(name.trim())[0] ?? '?';

const sameProfile = (a: SpotifyProfile, b: SpotifyProfile): boolean =>
  (Object.keys(b) as Array<keyof SpotifyProfile>).every((key) => a[key] === b[key]);

/**
 * The profiles a change of the list has to write, in the list's order: the new or changed ones,
 * and the newly active one. The core clears the other flags when it takes an active profile, so
 * a profile that only stops being active is written only when none takes its place.
 */
export function profilesToStore(
  before: readonly SpotifyProfile[],
  beforeActive: string | null,
  next: readonly SpotifyProfile[],
  nextActive: string | null,
): SpotifyProfile[] {
  const old = new Map(before.map((p) => [p.id, p]));
  return next.filter((p) => {
    const was = old.get(p.id);
    if (!was || !sameProfile(was, p)) return true;
    if (p.id === nextActive) return p.id !== beforeActive;
    return p.id === beforeActive && nextActive === null;
  });
}
