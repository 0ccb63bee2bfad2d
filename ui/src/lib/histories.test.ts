import { describe, expect, it } from 'vitest';
import { track } from '../test/tracks';
import { analysisMeta, rootKey, savedScanPieces, scanLogReason, snapshotFigures, storedTrack, summaryChangeKey } from './histories';
import type { DbLibraryScan, KnowledgeSummary, ScanResult } from './records';

describe('root keys', () => {
  it.each([
    ['/home/ana/Music/', '/home/ana/Music'],
    ['/home/ana/Music//\\', '/home/ana/Music'],
    ['/home/ana/music', '/home/ana/music'],
    ['/', '/'],
  ])('%s keys as %s', (root, key) => expect(rootKey(root)).toBe(key));

  it('keeps letter case: two folders on Linux', () => expect(rootKey('/Music')).not.toBe(rootKey('/music')));
});

const scan = (groups: ScanResult['groups']): ScanResult => ({
  root: '/m',
  fileCount: 9,
  unreadCount: 0,
  unknownCount: 1,
  lookedUpCount: 0,
  sortedPercent: 80,
  groups,
});

describe('the analysis log of a scan', () => {
  it.each([
    [false, undefined, 'Analyse initiale'],
    [true, false, 'Rescan du dossier'],
    [false, true, 'Analyse initiale — plafond de 50\u202f000 fichiers atteint, le reste du dossier n’est pas analysé'],
    [true, true, 'Rescan du dossier — plafond de 50\u202f000 fichiers atteint, le reste du dossier n’est pas analysé'],
  ])('again %s, ceiling reached %s: %s', (again, ceilingReached, line) =>
    expect(scanLogReason(again, { ceilingReached })).toBe(line),
  );
});

describe('analysis figures', () => {
  it('leaves the special groups out of folders, duration and top genres', () => {
    const g = (genre: string, n: number, secs = 100) => ({
      genre,
      folder: genre,
      tracks: Array.from({ length: n }, (_, i) => track({ path: `/${genre}/${i}`, genre, folder: genre, durationSecs: secs })),
    });
    const meta = analysisMeta({
      id: 'a-1',
      root: '/m',
      scan: scan([g('Pop', 1), g('Rock', 3), g('Sans genre', 5), g('Doublons', 4), g('Coupés à 3:00', 2, 180)]),
      selectedFolder: null,
      mode: 'copy',
      savedAt: 1,
      detectionLog: [],
    });
    expect(meta.groupCount).toBe(5);
    expect(meta.folderCount).toBe(3); // Pop, Rock and the cut group
    expect(meta.durationSecs).toBe(100 + 300 + 500 + 360);
    expect(meta.topGenres).toEqual([
      { genre: 'Rock', folder: 'Rock', count: 3 },
      { genre: 'Pop', folder: 'Pop', count: 1 },
    ]);
  });

  it('falls back to every group when only special groups exist, and keeps 8', () => {
    const groups = Array.from({ length: 10 }, (_, i) => ({ genre: 'Sans genre', folder: `F${i}`, tracks: [] }));
    expect(analysisMeta({ id: 'a', root: '/m', scan: scan(groups), selectedFolder: null, mode: 'copy', savedAt: 1, detectionLog: [] }).topGenres).toHaveLength(8);
  });
});

describe('dictionary summaries', () => {
  const summary = (syncedAt: string | null): KnowledgeSummary => ({
    syncedAt,
    displayName: null,
    likedCount: 3,
    artistCount: 2,
    classifiedArtists: 1,
    groups: [
      { genre: 'Pop', folder: 'Pop', artistCount: 1, likes: 1, artists: [] },
      { genre: 'Rock', folder: 'Rock', artistCount: 1, likes: 2, artists: [] },
    ],
  });

  it('null and empty sync times make one key', () => expect(summaryChangeKey(summary(null))).toBe(summaryChangeKey(summary(''))));

  it('ranks top genres by likes', () =>
    expect(snapshotFigures(summary(null)).topGenres.map((g) => g.genre)).toEqual(['Rock', 'Pop']));
});

describe('the saved analysis written in pieces', () => {
  const scan = { id: 'a-1', root: '/m', title: 'Une « analyse » \\ "citée"' } as unknown as DbLibraryScan;
  const tracks = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ ...track({ path: `/m/${i}"é\\.mp3` }), musicalKey: undefined as never, extra: i }));
  const result = (...sizes: number[]): ScanResult => ({
    root: '/m',
    fileCount: 3,
    unreadCount: 0,
    unknownCount: 1,
    lookedUpCount: 0,
    sortedPercent: 50,
    groups: sizes.map((n, i) => ({ genre: `G${i}\\Sub`, folder: `G${i}/Sub`, tracks: tracks(n) })),
  });

  it.each([
    ['no group', []],
    ['an empty group', [0]],
    ['one track', [1]],
    ['a group of exactly one piece', [2]],
    ['groups across pieces', [5, 0, 3]],
  ])('%s: joined, one JSON text of the payload with stored tracks', (_, sizes) => {
    const given = result(...(sizes as number[]));
    const pieces = [...savedScanPieces({ scan, result: given }, 2)];
    const expected = { payload: { scan, result: { ...given, groups: given.groups.map((g) => ({ ...g, tracks: g.tracks.map(storedTrack) })) } } };
    expect(JSON.parse(pieces.join(''))).toEqual(JSON.parse(JSON.stringify(expected)));
    expect(JSON.parse(pieces.join('')).payload.result.groups.flatMap((g: { tracks: { musicalKey: unknown }[] }) => g.tracks.map((t) => t.musicalKey))).toEqual(
      given.groups.flatMap((g) => g.tracks.map(() => null)),
    );
  });
});
