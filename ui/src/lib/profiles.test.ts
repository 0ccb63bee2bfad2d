import { describe, expect, it } from 'vitest';
import { dedupeProfilesByClientId, normalizeProfile, profileRank, profilesToStore } from './profiles';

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

describe('the profiles a change writes', () => {
  const a = profile('a');
  const b = profile('b');
  const c = profile('c');
  it.each([
    ['nothing changed', [a, b], 'a', [a, b], 'a', []],
    ['a switch writes the chosen one, its new use time with it', [a, b], 'a', [a, { ...b, lastUsedAt: 9000 }], 'b', ['b']],
    ['a switch to an unchanged profile still writes it, as the active one', [a, b], 'a', [a, b], 'b', ['b']],
    ['a field of the active one', [a, b], 'a', [{ ...a, clientId: '' }, b], 'a', ['a']],
    ['a field of another one', [a, b], 'a', [a, { ...b, name: 'DJ' }], 'a', ['b']],
    ['a new profile made active', [a], 'a', [a, c], 'c', ['c']],
    ['the active one removed, the next taking its place', [a, b], 'a', [b], 'b', ['b']],
    ['the last one removed', [a], 'a', [], null, []],
    ['the active one left without a successor', [a, b], 'a', [a, b], null, ['a']],
  ] as const)('%s', (_, before, beforeActive, next, nextActive, written) =>
    expect(profilesToStore(before, beforeActive, next, nextActive).map((p) => p.id)).toEqual(written),
  );
});
