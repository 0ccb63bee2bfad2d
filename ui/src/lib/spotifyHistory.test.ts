// The Spotify history's bar value and filter, and the rail stack's order, names and menu place.
import { describe, expect, it } from 'vitest';
import { pageProfile as profile } from '../test/knowledge';
import { bubbleName, classifiedPercent, railFaceLabel, railMenuPosition, railProfileOrder } from './spotifyHistory';

describe('the history card', () => {
  it.each([
    [0, 0, 0],
    [3, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [5, 4, 100],
  ])('%i classified of %i artists is %i %%', (classifiedArtists, artistCount, percent) => {
    expect(classifiedPercent({ classifiedArtists, artistCount })).toBe(percent);
  });
});

describe('the rail stack', () => {
  const ids = (list: { id: string }[]) => list.map((p) => p.id);

  it.each([
    ['last synced first, never synced last', [profile('a'), profile('b', { lastSyncedAt: 5 }), profile('c', { lastSyncedAt: 9 })], null, ['c', 'b', 'a']],
    ['ties by last use', [profile('a', { lastUsedAt: 1 }), profile('b', { lastUsedAt: 7 })], null, ['b', 'a']],
    ['the active one first even when another synced later', [profile('a', { lastSyncedAt: 9 }), profile('b', { lastSyncedAt: 1 })], 'b', ['b', 'a']],
    ['an unknown active id changes nothing', [profile('a', { lastSyncedAt: 9 }), profile('b')], 'zz', ['a', 'b']],
  ])('%s', (_, list, active, expected) => {
    expect(ids(railProfileOrder(list, active))).toEqual(expected);
  });

  it.each([
    [{ displayName: '  Léa B ', name: 'Perso' }, 'Léa B'],
    [{ displayName: null, name: ' Perso ' }, 'Perso'],
    [{ displayName: '', name: '' }, '?'],
  ])('bubble name of %j', (fields, name) => {
    expect(bubbleName(fields)).toBe(name);
  });

  it.each([
    ['beside the button', { top: 120, right: 80 }, 1280, { top: 120, left: 90 }],
    ['kept inside a narrow window', { top: 40, right: 300 }, 400, { top: 40, left: 168 }],
    ['never left of 8 px', { top: 0, right: -50 }, 1280, { top: 0, left: 8 }],
  ])('places the menu %s', (_, button, width, place) => {
    expect(railMenuPosition(button, width)).toEqual(place);
  });

  it.each([
    [1, false, 'Perso — chaque profil a sa session et son dictionnaire'],
    [2, false, 'Perso — cliquer pour voir / changer de profil'],
    [2, true, 'Réduire les profils'],
  ])('face label with %i profiles, open %s', (count, open, label) => {
    expect(railFaceLabel('Perso', count, open)).toBe(label);
  });
});
