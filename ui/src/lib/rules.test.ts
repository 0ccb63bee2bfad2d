import { describe, expect, it } from 'vitest';
import { errorText, spotifyErrorText } from '../core/errors';
import { jobShortLabel, jobView } from './jobs';
import { displayPath, isPathAllowed, moveConfirmText } from './paths';

describe('the interface path guard', () => {
  it.each([
    ['', false],
    ['/home/ana/Musique', true],
    ['/home/ana/.ssh/keys', false],
    ['/home/ana/.ssh', false], // the folder itself, as the picker hands it
    ['C:\\Users\\Ana\\.ssh', false],
    ['/home/ana/.sshfs-music', true],
    ['C:\\Users\\Ana\\.SSH\\id', false],
    ['/home/ana/.gnupg/x', false],
    ['C:\\WINDOWS\\System32\\drivers', false],
    ['C:/Windows/System32', true], // forward slashes: the core's guard decides
    ['D:\\Program Files (x86)\\Steam\\', false],
    ['/music/a\0b', false],
    ['/'.repeat(4096), true],
    ['/'.repeat(4097), false],
  ])('%j is allowed: %s', (path, allowed) => expect(isPathAllowed(path)).toBe(allowed));

  it('shows genre folder labels with "/"', () => expect(displayPath('Rock\\Indie')).toBe('Rock/Indie'));
});

describe('the move confirmation', () => {
  it.each([
    [0, '0 titre seront déplacé vers :'],
    [1, '1 titre seront déplacé vers :'],
    [2, '2 titres seront déplacés vers :'],
  ])('%i track(s)', (count, head) =>
    expect(moveConfirmText(count, '/home/ana/Trié')).toBe(
      `${head}\n/home/ana/Trié\n\nLes fichiers quitteront leur emplacement actuel. Continuer ?`,
    ));
});

describe('job labels', () => {
  it.each([
    ['spotify-enrich', 'x', 'Complément', 'spotify'],
    ['spotify-sync', 'x', 'Likes', 'spotify'],
    ['spotify-connect', 'x', 'Lien', 'spotify'],
    ['local-scan', 'x', 'Analyse', 'local'],
    ['local-lookup', 'x', 'Genres', 'local'],
    ['local-organize', 'x', 'Disque', 'local'],
    ['other', 'Préparation longue', 'Préparati…', 'local'],
    ['other', 'Sept ch', 'Sept ch', 'local'],
    ['other', 'Dix lettre', 'Dix lettre', 'local'],
  ])('%s with %s reads %s in the %s view', (id, label, short, view) => {
    expect(jobShortLabel(id, label)).toBe(short);
    expect(jobView(id)).toBe(view);
  });
});

describe('error texts', () => {
  it.each([
    ['Session verrouillée.', 'Session verrouillée.', 'Session verrouillée.'],
    [new Error('boom'), 'boom', 'boom'],
    [42, 'Une erreur est survenue.', 'Erreur Spotify inattendue.'],
    [null, 'Une erreur est survenue.', 'Erreur Spotify inattendue.'],
  ])('%s', (value, text, spotifyText) => {
    expect(errorText(value)).toBe(text);
    expect(spotifyErrorText(value)).toBe(spotifyText);
  });
});
