// The user rules: colour snap with ties, the normal form, create's colour and name, the load merge.
import { describe, expect, it } from 'vitest';
import {
  type DbUser,
  mergeLoadedUsers,
  newUserColor,
  newUserName,
  normalizeUser,
  snapUserColor,
  userPalette,
  usersByRecency,
} from './users';

const user = (id: string, color: string, lastUsedAt = 1): DbUser => ({ id, name: id, color, avatarUrl: null, createdAt: 1, lastUsedAt });

describe('snapUserColor', () => {
  it.each([
    ['a palette member is kept', '#7B93D4', '#7B93D4'],
    ['a palette member is trimmed', '  #C9A35A ', '#C9A35A'],
    ['the first colour in lower case is not a member and snaps back to it', '#5ec4b0', '#5EC4B0'],
    ['pure blue in three digits goes to the nearest by squared distance', '#00F', '#7B93D4'],
    ['pure red in six digits', '#ff0000', '#D4897A'],
    ['white', '#fff', '#9B8EC4'],
    // #005A81 lies at 18486 from both #6FA88A and #6A9BB8, nearer than to any other.
    ['a tie goes to the earlier palette colour', '#005A81', '#6FA88A'],
    ['a text that is no hexadecimal colour gives the first colour', '#12', '#5EC4B0'],
    ['eight digits are not a colour', '#11223344', '#5EC4B0'],
    ['letters beyond f', '#gggggg', '#5EC4B0'],
  ])('%s', (_, color, snapped) => expect(snapUserColor(color)).toBe(snapped));

});

describe('normalizeUser', () => {
  const now = 1_700_000_000_000;
  it.each([
    ['a blank name becomes Utilisateur', { id: 'u', name: '   ' }, { name: 'Utilisateur' }],
    ['names are trimmed', { id: 'u', name: '  Léa ' }, { name: 'Léa' }],
    ['a colour without # becomes the teal', { id: 'u', color: '5EC4B0' }, { color: '#5EC4B0' }],
    ['a colour that is not a text becomes the teal', { id: 'u', color: 42 }, { color: '#5EC4B0' }],
    ['a # colour is snapped', { id: 'u', color: '#00f' }, { color: '#7B93D4' }],
    ['a blank avatar is null', { id: 'u', avatarUrl: '  ' }, { avatarUrl: null }],
    ['an avatar that is not a text is null', { id: 'u', avatarUrl: 7 }, { avatarUrl: null }],
    ['an avatar is trimmed', { id: 'u', avatarUrl: ' data:x ' }, { avatarUrl: 'data:x' }],
    ['missing times become now', { id: 'u' }, { createdAt: now, lastUsedAt: now }],
    ['given times stay', { id: 'u', createdAt: 5, lastUsedAt: 6 }, { createdAt: 5, lastUsedAt: 6 }],
  ])('%s', (_, raw, expected) => expect(normalizeUser(raw, now)).toMatchObject(expected));
});

describe('creating', () => {
  it.each([
    ['the chosen colour', '#D4897A', [], '#D4897A'],
    ['the first free colour when none is chosen', null, [user('a', '#5EC4B0'), user('b', '#7B93D4')], '#C4A484'],
    ['the first colour for the first user', '', [], '#5EC4B0'],
    ['in turn by count when every colour is taken', undefined, [...userPalette, '#5EC4B0'].map((c, i) => user(`u${i}`, c)), userPalette[1]],
  ])('gives %s', (_, chosen, users, expected) => expect(newUserColor(chosen as string | null, users as DbUser[])).toBe(expected));

  it.each([
    ['   ', 'Moi'],
    ['', 'Moi'],
    [' Sam ', 'Sam'],
  ])('names the pseudo %j as %j', (pseudo, name) => expect(newUserName(pseudo)).toBe(name));
});

describe('merging a load', () => {
  it.each([
    ['the core order, users only the page knows after', [user('a', '#5EC4B0'), user('b', '#5EC4B0')], [user('c', '#5EC4B0')], ['a', 'b', 'c'], []],
    ['a page record used later wins', [user('a', '#5EC4B0', 10)], [user('a', '#7B93D4', 20)], ['a'], ['#7B93D4']],
    ['a page record used as recently wins', [user('a', '#5EC4B0', 10)], [user('a', '#7B93D4', 10)], ['a'], ['#7B93D4']],
    ['an older page record gives way', [user('a', '#5EC4B0', 30)], [user('a', '#7B93D4', 20)], ['a'], ['#5EC4B0']],
  ])('%s', (_, loaded, mine, ids, colors) => {
    const merged = mergeLoadedUsers(loaded, mine);
    expect(merged.map((u) => u.id)).toEqual(ids);
    if (colors.length) expect(merged.map((u) => u.color)).toEqual(colors);
  });

  it('sorts by recency, most recent first', () => {
    expect(usersByRecency([user('a', '', 1), user('b', '', 3), user('c', '', 2)]).map((u) => u.id)).toEqual(['b', 'c', 'a']);
  });
});
