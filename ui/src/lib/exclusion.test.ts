import { describe, expect, it } from 'vitest';
import { track } from '../test/tracks';
import { defaultExclusion, importStats, noExclusion, readExclusion, regroupScan } from './exclusion';
import type { ScanResult } from './records';

const scanOf = (): ScanResult => ({ root: '/m', fileCount: 0, unreadCount: 0, unknownCount: 0, lookedUpCount: 3, sortedPercent: 0, groups: [] });

describe('import statistics', () => {
  const nine = Array.from({ length: 9 }, (_, i) => track({ path: `/m/${i}.mp3`, title: `T${i}` }));
  const tracks = [...nine, track({ path: '/m/copy.mp3', genre: 'Doublons', folder: 'Doublons' })];

  it('counts a duplicate as loss until it is excluded', () => {
    expect(importStats(tracks, noExclusion)).toMatchObject({ pool: 10, usefulPercent: 90, lossPercent: 10, parts: ['1 doublon'] });
    expect(importStats(tracks, defaultExclusion)).toMatchObject({
      pool: 9,
      usefulPercent: 100,
      lossPercent: 0,
      excludedCount: 1,
      excludedParts: ['1 doublon'],
      parts: [],
    });
  });

  it('counts a track of exactly 180 s once, as truncated, and "Sans genre" as neither', () => {
    const stats = importStats(
      [track({ path: '/a', durationSecs: 180 }), track({ path: '/b', genre: 'Sans genre', folder: 'Sans genre' }), track({ path: '/c' })],
      noExclusion,
    );
    expect(stats).toMatchObject({ truncated: 1, lossCount: 1, usefulCount: 1, usefulPercent: 33, lossPercent: 33, parts: ['1 coupé à 3:00'] });
  });
});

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
});

describe('the stored exclusion filter', () => {
  it.each([
    [null, defaultExclusion],
    ['not json', defaultExclusion],
    ['{"duplicates":false}', { parasites: true, truncated: true, duplicates: false }],
    ['{"parasites":false,"truncated":false,"duplicates":false}', noExclusion],
  ])('%j reads as %j', (stored, expected) => expect(readExclusion(stored)).toEqual(expected));
});
