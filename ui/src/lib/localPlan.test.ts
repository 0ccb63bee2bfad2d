import { describe, expect, it } from 'vitest';
import { track } from '../test/tracks';
import { noExclusion, defaultExclusion, importStats, type ExclusionFilter } from './exclusion';
import { regroupScan } from './regroup';
import { analysisMeta } from './histories';
import {
  classedPercent,
  defaultPlanFolder,
  folderCountOf,
  folderBar,
  formatDuration,
  formatRelativeTime,
  formatTrackDuration,
  scanSummary,
  shortenPath,
  sortPlanTracks,
  visibleFoldersOf,
} from './localPlan';
import type { GenreGroup, ScanResult } from './records';

const group = (genre: string, n: number, folder = genre): GenreGroup => ({
  genre,
  folder,
  tracks: Array.from({ length: n }, (_, i) => track({ path: `/m/${folder}/${i}.mp3`, genre, folder })),
});
const scanOf = (groups: GenreGroup[]): ScanResult => ({
  root: '/m',
  fileCount: 10,
  unreadCount: 0,
  unknownCount: 0,
  lookedUpCount: 0,
  sortedPercent: 100,
  groups,
});

describe('the plan folders', () => {
  const scan = scanOf([group('Rock', 3), group('électro', 3), group('Coupés à 3:00', 5), group('Doublons', 4), group('Illisible', 2), group('Ambient', 1)]);

  it('leave out the special folders, sort by count then French name, or by name', () => {
    expect(visibleFoldersOf(scan, '', 'count', noExclusion).map((g) => g.genre)).toEqual(['électro', 'Rock', 'Illisible', 'Ambient']);
    expect(visibleFoldersOf(scan, '', 'name', defaultExclusion).map((g) => g.genre)).toEqual(['Ambient', 'électro', 'Rock']);
    expect(visibleFoldersOf(scan, ' ROC ', 'count', noExclusion).map((g) => g.genre)).toEqual(['Rock']);
  });

  describe('hold only what the cleaning keeps', () => {
    // Rock holds one track of exactly 3:00; Jazz holds nothing else; Pop none.
    const cut = (path: string, genre: string) => track({ path, genre, folder: genre, durationSecs: 180 });
    const mixed = scanOf([
      { genre: 'Rock', folder: 'Rock', tracks: [track({ path: '/m/r1' }), track({ path: '/m/r2' }), cut('/m/r3', 'Rock')] },
      { genre: 'Jazz', folder: 'Jazz', tracks: [cut('/m/j1', 'Jazz')] },
      { genre: 'Pop', folder: 'Pop', tracks: [track({ path: '/m/p1', genre: 'Pop', folder: 'Pop' })] },
    ]);
    const onlyCut: ExclusionFilter = { ...noExclusion, truncated: true };
    it.each([
      ['nothing excluded', noExclusion, 'Rock:3 Jazz:1 Pop:1', 3],
      ['the 3:00 tracks excluded', onlyCut, 'Rock:2 Pop:1', 2],
      ['the default cleaning', defaultExclusion, 'Rock:2 Pop:1', 2],
    ] as const)('with %s', (_, filter, folders, count) => {
      const shown = visibleFoldersOf(mixed, '', 'count', filter);
      expect(shown.map((g) => `${g.genre}:${g.tracks.length}`).join(' ')).toBe(folders);
      expect(folderCountOf(mixed, filter)).toBe(count);
    });

    it('an untouched folder stays the same object', () =>
      expect(visibleFoldersOf(mixed, '', 'count', onlyCut).find((g) => g.genre === 'Pop')).toBe(mixed.groups[2]));
  });

  it('default to the first ordinary folder', () => {
    expect(defaultPlanFolder(scanOf([group('Doublons', 4), group('Pop', 1)]))).toBe('Pop');
    expect(defaultPlanFolder(scanOf([group('Doublons', 4)]))).toBe('Doublons');
    expect(defaultPlanFolder(scanOf([]))).toBeNull();
  });

  it('draw a bar of at least 6 %', () => {
    expect(folderBar(100, 2000)).toBe(6);
    expect(folderBar(1000, 2000)).toBe(50);
  });
});

describe('sorting the tracks of a folder', () => {
  const a = track({ path: '/a', title: 'Zèbre', bpm: null, durationSecs: 200, artist: 'b' });
  const b = track({ path: '/b', title: 'abeille', bpm: 120, durationSecs: 180, artist: '' });
  const c = track({ path: '/c', title: 'Écho', bpm: 90, durationSecs: null, artist: 'A' });
  const d = track({ path: '/d', title: 'Bateau', bpm: null, durationSecs: 100, artist: 'a' });
  const titles = (key: Parameters<typeof sortPlanTracks>[1]) => sortPlanTracks([a, b, c, d], key).map((t) => t.title);

  it.each([
    ['title', ['abeille', 'Bateau', 'Écho', 'Zèbre']],
    ['bpm', ['Écho', 'abeille', 'Bateau', 'Zèbre']],
    ['duration', ['abeille', 'Bateau', 'Zèbre', 'Écho']],
    ['artist', ['Bateau', 'Écho', 'Zèbre', 'abeille']],
  ] as const)('by %s', (key, expected) => expect(titles(key)).toEqual(expected));
});

describe('texts', () => {
  it.each([
    [0, 0, 0, 0, 'Aucun titre audio'],
    [10, 60, 4, 1, '60% classés utiles · 4 sans genre'],
    [10, 85, 0, 0, 'Prêt à classer sur le disque'],
    [10, 20, 0, 0, '10 titres trouvés · 20% classés'],
    [10, 50, 0, 0, '50% des titres classés'],
  ])('the summary of %i tracks at %i %%', (count, percent, without, loss, title) =>
    expect(scanSummary(count, percent, without, loss).title).toBe(title),
  );

  it.each([
    [2, 'Il reste 1 titre sans genre (inconnus). La « perte » (doublons / parasites / 3:00) n’est pas du classement réussi — utilise la détection auto ou le classement manuel pour les 1 restants.'],
    [0, 'Il reste 1 titre sans genre (inconnus). Utilise la détection auto ou le classement manuel pour les 1 restants.'],
  ])('the summary body with a loss of %i opens each sentence with a capital', (loss, body) =>
    expect(scanSummary(10, 60, 1, loss).body).toBe(body),
  );

  const now = Date.UTC(2026, 5, 10, 12, 0);
  it.each([
    [30_000, 'à l’instant'],
    [90_000, 'il y a 2 min'],
    [59 * 60_000, 'il y a 59 min'],
    [23 * 3_600_000, 'il y a 23 h'],
  ])('%i ms ago reads %s', (ago, text) => expect(formatRelativeTime(now - ago, now)).toBe(text));

  it('two days ago reads as a French date', () => expect(formatRelativeTime(now - 2 * 86_400_000, now)).toMatch(/^8 juin.* \d\d:\d\d$/));

  it.each([
    [45, '1 min'],
    [3700, '1 h 1 min'],
    [0, '—'],
  ])('%i s lasts %s', (s, text) => expect(formatDuration(s)).toBe(text));

  it('durations and paths', () => {
    expect(formatTrackDuration(185)).toBe('3:05');
    expect(shortenPath('/home/ana/Musique/Rock/Live')).toBe('/home/…/Rock/Live');
    expect(shortenPath('/home/ana')).toBe('/home/ana');
  });
});

describe('the share of classified tracks', () => {
  // One analysis: 6 Rock (one of exactly 3:00), a copy, an unreadable file and two without genre.
  const raw = [
    ...Array.from({ length: 5 }, (_, i) => track({ path: `/m/r${i}.mp3`, title: `R${i}`, artist: 'Ana' })),
    track({ path: '/m/cut.mp3', title: 'Cut', artist: 'B', durationSecs: 180 }),
    track({ path: '/m/r0 (1).mp3', title: 'R0', artist: 'Ana' }),
    track({ path: '/m/x.mp3', genre: 'Illisible', folder: 'Illisible' }),
    track({ path: '/m/u1.mp3', genre: 'Sans genre', folder: 'Sans genre', title: 'U1', artist: 'C' }),
    track({ path: '/m/u2.mp3', genre: 'Sans genre', folder: 'Sans genre', title: 'U2', artist: 'D' }),
  ];
  const scan = regroupScan(scanOf([]), raw);
  const meta = analysisMeta({ id: 'a-1', root: '/m', scan, selectedFolder: null, mode: 'copy', savedAt: 0, detectionLog: [] });

  it('is the figure the history keeps, whatever the cleaning', () => {
    expect(classedPercent(scan)).toBe(67);
    expect(meta.sortedPercent).toBe(67);
    // The useful share moves with the cleaning: it is not what the screens call "classés".
    expect(importStats(raw, defaultExclusion).usefulPercent).not.toBe(67);
  });

  it('is the one the scan toast and the next steps read', () => {
    const stats = importStats(raw, null);
    expect(scanSummary(stats.pool, classedPercent(scan), scan.unknownCount, stats.lossCount).title).toBe('67% classés utiles · 2 sans genre');
  });
});
