// The page's regrouping of a scan: folders joined, copies marked, counts and share rebuilt, and the
// four ways it differs on purpose from the core's grouping.
import { describe, expect, it } from 'vitest';
import { track } from '../test/tracks';
import { libraryTracksOf } from './localPlan';
import type { ScanResult } from './records';
import { normalizeScan, normalizeScanSteps, regroupScan } from './regroup';

const scanOf = (): ScanResult => ({ root: '/m', fileCount: 0, unreadCount: 0, unknownCount: 0, lookedUpCount: 3, sortedPercent: 0, groups: [] });

describe('regrouping a scan', () => {
  it('joins folders that differ in case, marks copies and recounts', () => {
    const result = regroupScan(scanOf(), [
      track({ path: '/m/a.mp3', folder: 'Rock\\Indie', genre: 'Rock\\Indie', title: 'Song', artist: 'Xul', durationSecs: 200 }),
      track({ path: '/m/b.mp3', folder: 'rock\\indie', genre: 'rock\\indie', title: 'Other', artist: 'Xul' }),
      track({ path: '/m/a (1).mp3', folder: 'Pop', genre: 'Pop', title: 'Song', artist: 'Xul', durationSecs: 201 }),
      track({ path: '/m/c.mp3', folder: 'Sans genre', genre: 'Sans genre' }),
    ]);
    expect(result.groups.map((g) => [g.folder, g.tracks.length])).toEqual([
      ['Rock\\Indie', 2],
      ['Doublons', 1],
      ['Sans genre', 1],
    ]);
    expect(result.groups[0].tracks.every((t) => t.folder === 'Rock\\Indie')).toBe(true);
    expect(result).toMatchObject({ fileCount: 3, unknownCount: 1, sortedPercent: 67, lookedUpCount: 3 });
  });

  it('keeps a path the answer repeats once, in the groups and in the library, folders taken back and forth', () => {
    const a = track({ path: '/m/a.mp3', title: 'Alpha', folder: 'Rock', genre: 'Rock' });
    const scan = {
      ...scanOf(),
      groups: [
        { genre: 'Rock', folder: 'Rock', tracks: [a, track({ path: '/m/b.mp3', title: 'Beta', folder: 'Pop', genre: 'Pop' })] },
        { genre: 'Pop', folder: 'Pop', tracks: [{ ...a, folder: 'Pop', genre: 'Pop' }, track({ path: '/m/c.mp3', title: 'Gamma', folder: 'ROCK', genre: 'ROCK' })] },
      ],
    };
    const result = normalizeScan(scan);
    expect(result.groups.map((g) => `${g.folder}:${g.tracks.map((t) => t.path).join(',')}`)).toEqual(['Rock:/m/a.mp3,/m/c.mp3', 'Pop:/m/b.mp3']);
    expect(libraryTracksOf(result).map((t) => t.path)).toEqual(['/m/a.mp3', '/m/c.mp3', '/m/b.mp3']);
    expect(result.fileCount).toBe(3);
  });

  it('in steps, pausing across a large library, gives what it gives at once', () => {
    // 10,000 tracks in two genres, every hundredth with a copy in the other genre.
    const tracks = Array.from({ length: 10_000 }, (_, i) =>
      track({ path: `/m/${i}.mp3`, title: `Titre ${i % 9_900}`, artist: 'Xul', genre: i % 2 ? 'Pop' : 'Rock', folder: i % 2 ? 'Pop' : 'Rock' }),
    );
    const scan = { ...scanOf(), groups: [{ genre: 'Rock', folder: 'Rock', tracks }] };
    const steps = normalizeScanSteps(scan);
    let pauses = 0;
    let step = steps.next();
    for (; !step.done; step = steps.next()) pauses++;
    expect(pauses).toBeGreaterThan(3);
    expect(step.value).toEqual(normalizeScan(scan));
    expect(step.value.groups.find((g) => g.folder === 'Doublons')!.tracks).toHaveLength(100);
  });
});

describe('where the page differs on purpose from the core', () => {
  const filed = (path: string, folder: string, extra = {}) => track({ path, folder, genre: folder, title: path, artist: path, ...extra });
  it.each([
    ['full case folding joins Électro and ÉLECTRO', [filed('/a', 'Électro'), filed('/b', 'ÉLECTRO')], 'Électro:2', 100],
    ['ties go by French collation: Électro before Rock', [filed('/r', 'Rock'), filed('/e', 'Électro')], 'Électro:1 Rock:1', 100],
    ['the share is rounded to the nearest point: 2 of 3 is 67', [filed('/a', 'Rock'), filed('/b', 'Jazz'), filed('/c', 'Sans genre')], 'Jazz:1 Rock:1 Sans genre:1', 67],
    ['a copy counts nowhere', [filed('/a.mp3', 'Rock', { title: 'Song', artist: 'Xul' }), filed('/a (1).mp3', 'Rock', { title: 'Song', artist: 'Xul' }), filed('/c', 'Sans genre')], 'Doublons:1 Rock:1 Sans genre:1', 50],
  ])('%s', (_, tracks, groups, share) => {
    const result = regroupScan(scanOf(), tracks);
    expect(result.groups.map((g) => `${g.folder}:${g.tracks.length}`).join(' ')).toBe(groups);
    expect(result.sortedPercent).toBe(share);
  });
});
