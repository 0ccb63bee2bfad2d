// The hand-over payload from the old browser storage, and which keys a start removes.
import { describe, expect, it } from 'vitest';
import { buildLegacyPayload, legacyKeysToPurge, migratedMarker, type StorageView, userKeysOf } from './legacy';

const now = 1_700_000_000_000;

function storage(entries: Record<string, unknown>): StorageView {
  const keys = Object.keys(entries);
  const raw = (v: unknown) => (typeof v === 'string' ? v : JSON.stringify(v));
  return {
    length: keys.length,
    key: (i) => keys[i] ?? null,
    getItem: (k) => (k in entries ? raw(entries[k]) : null),
  };
}

describe('purging', () => {
  it('removes every tunegrove. key but the marker', () => {
    const keys = [migratedMarker, 'tunegrove.users.v1', 'tunegrove.u.u_1.prefs.v1', 'tunegrove.local.collapsed', 'other.app', 'tunegrove'];
    expect(legacyKeysToPurge(keys)).toEqual(['tunegrove.users.v1', 'tunegrove.u.u_1.prefs.v1', 'tunegrove.local.collapsed']);
  });

  it("finds one user's keys and not those of a user whose id extends it", () => {
    const keys = ['tunegrove.u.u_1.prefs.v1', 'tunegrove.u.u_10.prefs.v1', 'tunegrove.u.u_1.libraries.scan.a-1', 'tunegrove.u.u_1'];
    expect(userKeysOf('u_1', keys)).toEqual(['tunegrove.u.u_1.prefs.v1', 'tunegrove.u.u_1.libraries.scan.a-1']);
  });
});

describe('the legacy payload', () => {
  it('hands global data over under the owner "legacy" when there is no user list', () => {
    const payload = buildLegacyPayload(
      storage({
        'tunegrove.prefs.v1': { volume: 0.5 },
        'tunegrove.spotify.profiles.v1': { activeId: 'p1', profiles: [{ id: 'p1', clientId: 'c1' }, { id: 'p2' }] },
        'tunegrove.spotify.imports.v1': { imports: [{ id: 's1' }] },
      }),
      now,
    );
    expect(payload.users).toEqual([]);
    expect(payload.sessionUserId).toBeNull();
    expect(payload.prefsByUser).toEqual({ legacy: { volume: 0.5 } });
    expect(payload.profilesByUser.legacy.activeId).toBe('p1');
    expect(payload.profilesByUser.legacy.profiles).toEqual([
      expect.objectContaining({ id: 'p1', userId: 'legacy', name: 'Spotify', clientId: 'c1', createdAt: now, lastSyncedAt: null, isActive: true }),
    ]);
    expect(payload.importsByUser.legacy.imports[0]).toMatchObject({ id: 's1', userId: 'legacy', profileId: '', profileName: 'Spotify', savedAt: now, topGenres: [], isActive: false });
    expect(payload.librariesByUser).toEqual({});
  });

  it('reads users with their defaults and prefers per-user keys over global ones', () => {
    const payload = buildLegacyPayload(
      storage({
        'tunegrove.users.v1': { users: [{ id: 'u_1', avatarUrl: '  ', createdAt: 0 }, { id: 'u_2', name: 'Bo', color: '#123456', lastUsedAt: 9 }, { name: 'no id' }] },
        'tunegrove.session.userId': ' u_2 ',
        'tunegrove.prefs.v1': { volume: 0.1 },
        'tunegrove.u.u_2.prefs.v1': { volume: 0.9 },
        'tunegrove.u.u_1.spotify.imports.v2': 'not json{',
      }),
      now,
    );
    expect(payload.users).toEqual([
      { id: 'u_1', name: 'Utilisateur', color: '#5EC4B0', avatarUrl: null, createdAt: now, lastUsedAt: now },
      { id: 'u_2', name: 'Bo', color: '#123456', avatarUrl: null, createdAt: now, lastUsedAt: 9 },
    ]);
    expect(payload.sessionUserId).toBe('u_2');
    expect(payload.prefsByUser).toEqual({ u_1: { volume: 0.1 }, u_2: { volume: 0.9 } });
    expect(payload.importsByUser).toEqual({});
  });

  it('keeps only analyses whose result is stored, with counts falling back to the result', () => {
    const result = { root: '/m', fileCount: 7, unreadCount: 1, unknownCount: 2, lookedUpCount: 0, sortedPercent: 50, groups: [{ genre: 'Rock', folder: 'Rock', tracks: [] }] };
    const payload = buildLegacyPayload(
      storage({
        'tunegrove.users.v1': { users: [{ id: 'u_1' }] },
        'tunegrove.u.u_1.libraries.v3': {
          activeId: 'a-1',
          analyses: [{ id: 'a-1', root: '/m', fileCount: 9 }, { id: 'a-2', root: '/n' }, { id: 'a-3' }],
        },
        'tunegrove.u.u_1.libraries.scan.a-1': result,
        'tunegrove.u.u_1.libraries.scan.a-3': { groups: 'no list' },
      }),
      now,
    );
    const [only, ...rest] = payload.librariesByUser.u_1.scans;
    expect(rest).toEqual([]);
    expect(only.result).toEqual(result);
    expect(only.scan).toEqual({
      id: 'a-1',
      userId: 'u_1',
      root: '/m',
      savedAt: now,
      selectedFolder: null,
      mode: 'copy',
      fileCount: 9,
      unreadCount: 1,
      unknownCount: 2,
      lookedUpCount: 0,
      sortedPercent: 50,
      groupCount: 1,
      folderCount: 0,
      durationSecs: 0,
      topGenres: [],
      detectionLog: [],
      isActive: true,
    });
  });

  it('reads per-user imports v2 before v1 before the global ones', () => {
    const build = (entries: Record<string, unknown>) =>
      buildLegacyPayload(storage({ 'tunegrove.users.v1': { users: [{ id: 'u' }] }, ...entries }), now).importsByUser.u?.imports.map((i) => i.id);
    const v2 = { 'tunegrove.u.u.spotify.imports.v2': { imports: [{ id: 'v2' }] } };
    const v1 = { 'tunegrove.u.u.spotify.imports.v1': { imports: [{ id: 'v1' }] } };
    const global = { 'tunegrove.spotify.imports.v1': { imports: [{ id: 'g' }] } };
    expect(build({ ...v2, ...v1, ...global })).toEqual(['v2']);
    expect(build({ ...v1, ...global })).toEqual(['v1']);
    expect(build(global)).toEqual(['g']);
  });
});
