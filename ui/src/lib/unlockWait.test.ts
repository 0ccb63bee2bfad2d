// The core's refusal after wrong PINs, read and written back as the countdown goes.
import { describe, expect, it } from 'vitest';
import { unlockWaitSecs, unlockWaitText } from './unlockWait';

const nbsp = '\u00a0';
const wait = (when: string) => `Trop d’essais. Réessaie dans ${when}.`;

describe('the wait after wrong PINs', () => {
  it.each([
    ['seconds', wait(`30${nbsp}s`), 30],
    ['one second', wait(`1${nbsp}s`), 1],
    ['whole minutes', wait(`15${nbsp}min`), 900],
    ['minutes and seconds', wait(`1${nbsp}min${nbsp}30${nbsp}s`), 90],
    ['a wrong PIN', 'PIN / mot de passe incorrect.', null],
    ['the lock', 'Profil verrouillé — saisis le PIN / mot de passe.', null],
    ['plain spaces are not the core’s', wait('30 s'), null],
    ['no time named', wait(''), null],
  ])('reads %s', (_why, text, secs) => expect(unlockWaitSecs(text)).toBe(secs));

  it.each([
    [30, wait(`30${nbsp}s`)],
    [29.2, wait(`30${nbsp}s`)],
    [0, wait(`1${nbsp}s`)],
    [59.5, wait(`1${nbsp}min`)],
    [60, wait(`1${nbsp}min`)],
    [61, wait(`1${nbsp}min${nbsp}1${nbsp}s`)],
    [900, wait(`15${nbsp}min`)],
  ])('writes %d s left as the core does', (secs, text) => {
    expect(unlockWaitText(secs)).toBe(text);
    expect(unlockWaitSecs(text)).toBe(Math.max(1, Math.ceil(secs)));
  });
});
