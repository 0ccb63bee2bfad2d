import { describe, expect, it } from 'vitest';
import { syncToastBody } from './account';
import { artistGenreText, formatShortDate, jobPercent, jobTitle, matchingPages, navigationToast, shortRootLabel } from './shell';

const none = { analyses: 0, profiles: 0, snapshots: 0 };

describe('navigation toasts', () => {
  it.each([
    ['local', 1, 'Musique sur ton PC', '1 analyse déjà en mémoire — tu peux en rouvrir une depuis Historique.'],
    ['local', 3, 'Musique sur ton PC', '3 analyses déjà en mémoire — tu peux en rouvrir une depuis Historique.'],
    ['localHistory', 2, 'Historique des analyses', '2 dossiers déjà analysés — clique pour reprendre.'],
    ['localHistory', 0, 'Historique des analyses', 'Ici apparaîtront tes analyses de dossiers, pour les rouvrir plus tard.'],
    ['spotify', 1, 'Compte Spotify', '1 profil enregistré — clique une bulle sous Spotify pour basculer.'],
    ['spotify', 0, 'Compte Spotify', 'Importe tes likes : ça devient le dictionnaire pour classer aussi tes fichiers locaux.'],
    ['spotifyHistory', 4, 'Historique des imports Spotify', '4 imports mémorisés — tu peux les rouvrir.'],
    ['account', 9, 'Tunegrove', 'En clair : importer depuis Spotify ou ton PC → proposer des genres → classer quand tu es d’accord.'],
  ] as const)('%s with n = %i', (view, n, title, body) => {
    const toast = navigationToast('home', view, [], { analyses: n, profiles: n, snapshots: n });
    expect([toast.title, toast.body]).toEqual([title, body]);
  });

  it('says work goes on when leaving the pair of views whose jobs run, not when moving inside it', () => {
    const jobs = [
      { id: 'local-scan', label: 'Analyse du dossier' },
      { id: 'local-lookup', label: 'Genres en ligne' },
      { id: 'spotify-sync', label: 'Import des likes' },
    ];
    expect(navigationToast('local', 'home', jobs, none)).toEqual({
      kind: 'hint',
      title: 'Ça continue en fond',
      body: 'Analyse du dossier · Genres en ligne. Reviens quand tu veux — rien n’est annulé.',
    });
    expect(navigationToast('localHistory', 'local', jobs, none).title).toBe('Musique sur ton PC');
    expect(navigationToast('spotifyHistory', 'knowledge', jobs, none).body).toBe('Import des likes. Reviens quand tu veux — rien n’est annulé.');
    expect(navigationToast('home', 'local', jobs, none).title).toBe('Musique sur ton PC');
  });
});

describe('the jobs dial', () => {
  it.each([
    [{ done: 1, total: 3 }, 33],
    [{ done: 5, total: 3 }, 100],
    [{ done: 0, total: 0 }, null],
    [{ total: 10 }, null],
    [{}, null],
  ])('%o gives %s', (job, percent) => expect(jobPercent(job)).toBe(percent));

  it('joins label and detail, leaving a missing detail out', () => {
    expect(jobTitle({ label: 'Analyse', detail: '12 / 40' })).toBe('Analyse — 12 / 40');
    expect(jobTitle({ label: 'Analyse' })).toBe('Analyse');
  });
});

describe('palette texts', () => {
  it('matches pages by title, subtitle or keywords, all of them for no query', () => {
    expect(matchingPages('')).toHaveLength(8);
    expect(matchingPages('pin').map((p) => p.view)).toEqual(['account']);
    expect(matchingPages('historique').map((p) => p.view)).toEqual(['localHistory', 'spotifyHistory']);
  });

  it.each([
    ['/home/ana/Musique/Rock', 'Musique / Rock'],
    ['/Rock', 'Rock'],
    ['/', '/'],
  ])('short root of %s', (root, label) => expect(shortRootLabel(root)).toBe(label));

  it('writes genre texts and short dates', () => {
    expect(artistGenreText({ parent: 'Rock', sub: 'Indie' })).toBe('Rock · Indie');
    expect(artistGenreText({ parent: '', sub: '' })).toBe('Sans genre');
    expect(formatShortDate('not a date')).toBe('');
    expect(formatShortDate(new Date(2026, 0, 5, 14, 7).getTime())).toBe('5 janv., 14:07');
  });
});

describe('the sync toast body', () => {
  it.each([
    [1, 0, '1 artiste poussé vers le cloud.'],
    [3, 0, '3 artistes poussés vers le cloud.'],
    [2, 1, '2 artistes poussés vers le cloud · 1 genre comblé via le pool.'],
    [0, 4, '0 artiste poussé vers le cloud · 4 genres comblés via le pool.'],
  ])('%i pushed, %i filled', (pushed, filled, body) => expect(syncToastBody(pushed, filled)).toBe(body));
});
