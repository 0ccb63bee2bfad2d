// The account screen's rules: the sync toast's body, the service's address, a session's expiry,
// what counts as a linked account, the health line, the local lock's length and a preset's
// preferences.
import { describe, expect, it } from 'vitest';
import { cloudBase, cloudExpiry, healthText, isCloudLinked, lockLongEnough, presetPrefs, syncToastBody } from './account';

describe('the sync toast', () => {
  it.each([
    ['one pushed, none filled', 1, 0, '1 artiste poussé vers le cloud.'],
    ['none pushed', 0, 0, '0 artiste poussé vers le cloud.'],
    ['several pushed, one filled', 3, 1, '3 artistes poussés vers le cloud · 1 genre comblé via le pool.'],
    ['several of each', 2, 3, '2 artistes poussés vers le cloud · 3 genres comblés via le pool.'],
  ])('%s', (_, pushed, filled, body) => expect(syncToastBody(pushed, filled)).toBe(body));
});

describe('the service’s address', () => {
  it.each([
    ['one trailing slash dropped', 'http://127.0.0.1:9999/', 'http://127.0.0.1:9999'],
    ['spaces around dropped', '  http://h:1  ', 'http://h:1'],
    ['empty gives the fallback', '   ', 'http://fallback'],
    ['only one slash dropped', 'http://h//', 'http://h/'],
  ])('%s', (_, text, base) => expect(cloudBase(text, 'http://fallback')).toBe(base));
});

describe('a session’s expiry', () => {
  it.each<[string, unknown, number | null]>([
    ['milliseconds as they come', 1_700_000_000_000, 1_700_000_000_000],
    ['a date text parsed', '2026-03-01T10:05:00Z', Date.UTC(2026, 2, 1, 10, 5)],
    ['a text that is no date', 'bientôt', null],
    ['nothing', null, null],
    ['a number as text is no date', '', null],
  ])('%s', (_, value, expiry) => expect(cloudExpiry(value)).toBe(expiry));
});

describe('a linked account', () => {
  it.each([
    ['no link', null, false],
    ['an account id', { accountId: 'acc', email: null }, true],
    ['an email only', { accountId: null, email: 'lea@example.org' }, true],
    ['a row naming neither', { accountId: '', email: '' }, false],
  ])('%s', (_, link, linked) => expect(isCloudLinked(link)).toBe(linked));
});

it.each([
  ['online', 'en ligne'],
  ['offline', 'hors ligne'],
  ['unknown', '…'],
] as const)('the health line reads %s as "%s"', (health, text) => expect(healthText(health)).toBe(text));

describe('the local lock’s length', () => {
  it.each([
    ['six characters', '123456', true],
    ['five', '12345', false],
    ['six with spaces around five', ' 12345 ', false],
    ['inner spaces count', '12 345', true],
  ])('%s', (_, text, long) => expect(lockLongEnough(text)).toBe(long));
});

describe('a preset’s preferences', () => {
  const defaults = { volume: 0.5, musicVolume: 0.8, cursor: true };
  it.each<[string, unknown, typeof defaults]>([
    ['a field saved before another existed keeps the newer one’s default', { volume: 0.1 }, { volume: 0.1, musicVolume: 0.8, cursor: true }],
    ['every field saved', { volume: 0, musicVolume: 0, cursor: false }, { volume: 0, musicVolume: 0, cursor: false }],
    ['no object gives the defaults', 'volume', defaults],
    ['nothing gives the defaults', null, defaults],
  ])('%s', (_, stored, prefs) => expect(presetPrefs(stored, defaults)).toEqual(prefs));
});
