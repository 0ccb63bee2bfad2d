import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake, settle } from '../test/fakeBridge';
import * as cache from './knowledgeCache';
import * as store from './spotifyProfiles';
import { setUserScope } from './userScope';

const stored = (id: string, clientId: string, fields: Record<string, unknown> = {}) => ({
  id,
  userId: 'u_1',
  name: id,
  clientId,
  createdAt: 1_700_000_000_000,
  lastUsedAt: 1_700_000_000_000,
  displayName: null,
  avatarUrl: null,
  lastSyncedAt: 5,
  likedCount: 0,
  artistCount: 0,
  groupCount: 0,
  isActive: false,
  ...fields,
});

const status = (connected: boolean) => ({ connected, hasStoredAuth: false, clientId: null, avatarUrl: null, knowledge: null });

beforeEach(() => {
  store.resetSpotifyProfiles();
  cache.invalidateKnowledge();
  setUserScope('u_1');
});
afterEach(() => vi.useRealTimers());

describe('loading the profiles', () => {
  it('folds client ids that differ in case and spaces into the one of greater rank', async () => {
    fake().answer('db_list_spotify_profiles', [stored('p_a', ' ABC '), stored('p_b', 'abc', { likedCount: 100 })]);
    await store.loadProfilesFromDb();
    expect(store.listSpotifyProfiles().map((p) => p.id)).toEqual(['p_b']);
  });

  it('makes the first profile active when the flagged one was dropped as a duplicate', async () => {
    fake().answer('db_list_spotify_profiles', [
      stored('p_x', 'other'),
      stored('p_a', 'abc', { isActive: true }),
      stored('p_b', 'ABC', { likedCount: 1 }),
    ]);
    await store.loadProfilesFromDb();
    expect(store.activeSpotifyProfile()!.id).toBe('p_x');
  });

  it('keeps the state when the core fails', async () => {
    store.saveProfileByClientId('A', 'abc');
    fake().answer('db_list_spotify_profiles', () => {
      throw 'Base de données verrouillée.';
    });
    await store.loadProfilesFromDb();
    expect(store.listSpotifyProfiles()).toHaveLength(1);
  });
});

describe('changing the profiles', () => {
  it('saving a known client id (other case) updates that profile and makes it active', () => {
    const first = store.saveProfileByClientId('  ', 'abc');
    store.saveProfileByClientId('B', 'zzz');
    const again = store.saveProfileByClientId('Nouveau', ' ABC ');
    expect(first.name).toBe('Profil Spotify');
    expect(first.id).toMatch(/^p_[0-9a-z]+_[0-9a-z]{6}$/);
    expect(again.id).toBe(first.id);
    expect(store.listSpotifyProfiles()).toHaveLength(2);
    expect(store.activeSpotifyProfile()).toMatchObject({ id: first.id, name: 'Nouveau', clientId: 'ABC' });
  });

  it('a store sends the profile it changed, flagged active, under the user scope', async () => {
    store.saveProfileByClientId('A', 'abc');
    await settle();
    fake().reset();
    const b = store.saveProfileByClientId('B', 'zzz');
    await settle();
    const sent = fake().calls.map((c) => c.args!.profile as { id: string; isActive: boolean; userId: string });
    expect(sent.map((p) => [p.id, p.isActive, p.userId])).toEqual([[b.id, true, 'u_1']]);
  });

  it('deleting the active profile makes the first remaining one active; deleting the last leaves none', () => {
    const a = store.saveProfileByClientId('A', 'a1');
    const b = store.saveProfileByClientId('B', 'b1');
    store.deleteSpotifyProfile(b.id);
    expect(store.activeSpotifyProfile()!.id).toBe(a.id);
    store.deleteSpotifyProfile(a.id);
    expect(store.activeSpotifyProfile()).toBeNull();
    expect(fake().sent().filter((c) => c === 'db_delete_spotify_profile')).toHaveLength(2);
  });

  it.each([
    ['the selected profile takes the name and client id', 'A', 'Perso 2', 'a2', ['A:Perso 2:a2', 'B:B:b1'], 'A'],
    ['with none selected a new client id makes a new profile', '', 'DJ', 'c1', ['A:A:a1', 'B:B:b1', 'new:DJ:c1'], 'new'],
    ['with none selected a saved client id is taken as it is', '', 'DJ', ' A1 ', ['A:A:a1', 'B:B:b1'], 'A'],
  ])('saving the connect form: %s', (_, selected, name, clientId, after, active) => {
    const ids: Record<string, string> = {};
    ids[store.saveProfileByClientId('A', 'a1').id] = 'A';
    ids[store.saveProfileByClientId('B', 'b1').id] = 'B';
    const byName = Object.fromEntries(Object.entries(ids).map(([id, n]) => [n, id]));
    const saved = store.saveFormProfile(selected && byName[selected], name, clientId);
    const named = (id: string) => ids[id] ?? 'new';
    expect(store.listSpotifyProfiles().map((p) => `${named(p.id)}:${p.name}:${p.clientId}`)).toEqual(after);
    expect(named(saved.id)).toBe(active);
    expect(named(store.activeSpotifyProfile()!.id)).toBe(active);
  });

  it('selecting an unknown id changes nothing', () => {
    store.saveProfileByClientId('A', 'a1');
    expect(store.selectSpotifyProfile('p_nope')).toBeNull();
    expect(fake().sent()).not.toContain('db_set_active_spotify_profile');
  });
});

describe('what a change writes to the core', () => {
  const upserted = () =>
    fake()
      .calls.filter((c) => c.cmd === 'db_upsert_spotify_profile')
      .map((c) => {
        const p = c.args!.profile as { name: string; clientId: string; isActive: boolean };
        return [p.name, p.clientId, p.isActive];
      });
  it.each([
    ['a switch writes the chosen profile alone', () => store.selectSpotifyProfile(store.listSpotifyProfiles()[0]!.id), [['A', 'a1', true]]],
    ['the active client id again writes nothing', () => store.setActiveClientId(' b1 '), []],
    ['a cleared client id is written as cleared', () => store.setActiveClientId(''), [['B', '', true]]],
  ] as const)('%s', async (_, change, written) => {
    store.saveProfileByClientId('A', 'a1');
    store.saveProfileByClientId('B', 'b1');
    fake().reset();
    change();
    await settle();
    expect(upserted()).toEqual(written);
  });
});

describe('commands that assert the active profile first', () => {
  it('activation goes first, and a failed activation sends nothing', async () => {
    const p = store.saveProfileByClientId('A', 'abc');
    fake().answer('spotify_sync_likes', status(true));
    fake().reset();
    fake().answer('spotify_sync_likes', status(true));
    await store.syncSpotifyLikes();
    expect(fake().calls).toEqual([
      { cmd: 'activate_spotify_profile', args: { profileId: p.id } },
      { cmd: 'spotify_sync_likes', args: undefined },
    ]);
    fake().reset();
    fake().answer('activate_spotify_profile', () => {
      throw 'Profil Spotify introuvable.';
    });
    await expect(store.enrichKnowledge()).rejects.toBe('Profil Spotify introuvable.');
    expect(fake().sent()).toEqual(['activate_spotify_profile']);
  });

  it('connecting stores the typed client id into the active profile first', async () => {
    store.saveProfileByClientId('A', 'old');
    await store.connectSpotify(' newid ');
    expect(store.activeClientId()).toBe('newid');
    expect(fake().sent().slice(-2)).toEqual(['activate_spotify_profile', 'spotify_connect']);
  });

  it('without an active profile nothing is asserted', async () => {
    await store.fetchSpotifyStatus();
    expect(fake().sent()).toEqual(['spotify_status']);
  });

  it('loading the status shows the summary, then resumes a session that is not connected', async () => {
    fake().answer('spotify_status_summary', status(false));
    fake().answer('spotify_status', status(false));
    fake().answer('spotify_resume_session', status(true));
    const shown: boolean[] = [];
    const last = await store.loadSpotifyStatus((s) => shown.push(s.connected));
    expect(shown).toEqual([false, true]);
    expect(last.connected).toBe(true);
    expect(fake().sent()).toEqual(['spotify_status_summary', 'spotify_status', 'spotify_resume_session']);
  });

  it('one load asserts the active profile once for its three reads', async () => {
    store.saveProfileByClientId('A', 'abc');
    fake().reset();
    fake().answer('spotify_status_summary', status(false));
    fake().answer('spotify_status', status(false));
    fake().answer('spotify_resume_session', status(true));
    await store.loadSpotifyStatus(() => {});
    expect(fake().sent()).toEqual(['activate_spotify_profile', 'spotify_status_summary', 'spotify_status', 'spotify_resume_session']);
  });

  it('a failed resume keeps the previous status', async () => {
    fake().answer('spotify_status_summary', status(false));
    fake().answer('spotify_status', status(false));
    fake().answer('spotify_resume_session', () => {
      throw 'Session Spotify expirée.';
    });
    await expect(store.loadSpotifyStatus(() => {})).resolves.toMatchObject({ connected: false });
  });
});

describe('the dictionary cache', () => {
  it('serves a load 89 s later from the cache, asks again after 90 s or another profile', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000_000);
    const a = store.saveProfileByClientId('A', 'a1');
    const b = store.saveProfileByClientId('B', 'b1');
    store.selectSpotifyProfile(a.id);
    fake().reset();
    const dumps = () => fake().sent().filter((c) => c === 'knowledge_dump').length;
    await cache.loadKnowledge();
    vi.setSystemTime(1_000_000 + 89_000);
    await cache.loadKnowledge();
    expect(dumps()).toBe(1);
    vi.setSystemTime(1_000_000 + 90_000);
    await cache.loadKnowledge();
    expect(dumps()).toBe(2);
    store.selectSpotifyProfile(b.id);
    await cache.loadKnowledge();
    expect(dumps()).toBe(3);
    await cache.loadKnowledge(true);
    expect(dumps()).toBe(4);
  });

  it('loads made while the dump is on its way share it; one after an invalidation asks again', async () => {
    store.saveProfileByClientId('A', 'a1');
    fake().reset();
    const dumps = () => fake().sent().filter((c) => c === 'knowledge_dump').length;
    let likes = 1;
    fake().answer('knowledge_dump', () => ({ ...cache.emptyKnowledge(), likedCount: likes++ }));
    const [first, second] = await Promise.all([cache.loadKnowledge(), cache.loadKnowledge()]);
    expect(dumps()).toBe(1);
    expect(second).toBe(first);

    const stale = cache.loadKnowledge(true);
    cache.invalidateKnowledge();
    const fresh = cache.loadKnowledge();
    expect((await stale).likedCount).toBe(2);
    expect((await fresh).likedCount).toBe(3);
    expect((await cache.loadKnowledge()).likedCount).toBe(3);
    expect(dumps()).toBe(3);
  });

  it('the cloud sync asserts no profile and invalidates the cache', async () => {
    store.saveProfileByClientId('A', 'a1');
    await cache.loadKnowledge();
    fake().reset();
    await cache.syncKnowledgeCloud('u_1');
    expect(fake().calls).toEqual([{ cmd: 'knowledge_cloud_sync', args: { userId: 'u_1' } }]);
    await cache.loadKnowledge();
    expect(fake().sent()).toContain('knowledge_dump');
  });
});
