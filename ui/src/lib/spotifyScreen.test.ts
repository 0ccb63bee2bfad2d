// The connect panel's rules: which dictionary counts as holding something, and what the panel
// says of the selected profile from its own status and its stored figures.
import { describe, expect, it } from 'vitest';
import { statusOf } from '../test/spotifyScreens';
import { connectPanelOf, holdsDictionary } from './spotifyScreen';

describe('a dictionary that holds something', () => {
  it.each([
    ['empty', { likedCount: 0, artistCount: 0 }, false],
    ['likes only', { likedCount: 3, artistCount: 0 }, true],
    ['artists only (top artists instead of likes)', { likedCount: 0, artistCount: 2 }, true],
    ['no dictionary at all', null, false],
  ])('%s', (_, k, holds) => expect(holdsDictionary(k)).toBe(holds));
});

describe('the connect panel of the selected profile', () => {
  it.each([
    ['no status of its own and no figures: a new account', null, { likedCount: 0 }, { knownAccount: false, likes: 0, reconnect: false }],
    ['"Nouveau / libre": nothing to go on', null, null, { knownAccount: false, likes: 0, reconnect: false }],
    ['its own status with likes', statusOf({}, { likedCount: 12 }), { likedCount: 0 }, { knownAccount: true, likes: 12, reconnect: false }],
    ['its stored figures when its status is not shown', null, { likedCount: 8 }, { knownAccount: true, likes: 8, reconnect: true }],
    ['stored sign-in without likes', statusOf({ hasStoredAuth: true }), { likedCount: 0 }, { knownAccount: true, likes: 0, reconnect: true }],
  ])('%s', (_, own, profile, said) => expect(connectPanelOf(own, profile)).toEqual(said));
});
