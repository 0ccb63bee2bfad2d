import { describe, expect, it } from 'vitest';
import { dedupeProfilesByClientId, normalizeProfile, profileRank } from './profiles';

const profile = (id: string, fields: Record<string, unknown> = {}) =>
  normalizeProfile({ id, clientId: 'abc', createdAt: 1000, lastUsedAt: 1000, ...fields }, 5000);

describe('profile ranking and de-duplication', () => {
  it.each([
    ['more likes', profile('a', { likedCount: 100, lastSyncedAt: 9 }), profile('b', { likedCount: 0, lastSyncedAt: 9 })],
    ['more artists', profile('a', { artistCount: 2 }), profile('b', { artistCount: 1 })],
    ['a later sync', profile('a', { lastSyncedAt: 2_000_000_000_000 }), profile('b', { lastSyncedAt: 1_000_000_000_000 })],
    ['the older one (a day apart)', profile('a', { createdAt: 1_700_000_000_000 }), profile('b', { createdAt: 1_700_086_400_000 })],
  ])('%s outranks', (_, better, worse) => {
    expect(profileRank(better)).toBeGreaterThan(profileRank(worse));
    expect(dedupeProfilesByClientId([worse, better]).map((p) => p.id)).toEqual([better.id]);
  });

  it('folds client ids by case and spaces, keeps first-seen order, keeps every profile without one last', () => {
    const list = [
      profile('none1', { clientId: '' }),
      profile('x1', { clientId: ' ABC ' }),
      profile('y', { clientId: 'other' }),
      profile('x2', { clientId: 'abc', likedCount: 5 }),
      profile('none2', { clientId: '  ' }),
    ];
    expect(dedupeProfilesByClientId(list).map((p) => p.id)).toEqual(['x2', 'y', 'none1', 'none2']);
  });

  it('equal ranks keep the first seen', () =>
    expect(dedupeProfilesByClientId([profile('a'), profile('b')]).map((p) => p.id)).toEqual(['a']));

  it('normalises missing fields', () =>
    expect(normalizeProfile({ id: 'p', name: '  ' }, 7)).toEqual({
      id: 'p',
      name: 'Spotify',
      clientId: '',
      createdAt: 7,
      lastUsedAt: 7,
      displayName: null,
      avatarUrl: null,
      lastSyncedAt: null,
      likedCount: 0,
      artistCount: 0,
      groupCount: 0,
    }));
});
