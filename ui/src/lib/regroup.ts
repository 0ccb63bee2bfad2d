// The regrouping of a scan's tracks on the page: after a genre lookup, a triage or an isolation,
// and for every result the page takes in (a fresh scan, a stored analysis), duplicates marked.

import { flattenGroupTracks, isDuplicateMarked, markDuplicateSteps, noteFlattened } from './duplicates';
import { unknownGenre, unreadGenre } from './exclusion';
import { frenchCollator } from './french';
import type { GenreGroup, ScanResult, Track } from './records';
import { finish, tracksPerStep, type Steps } from './steps';

/**
 * The scan with its groups and counts rebuilt from `tracks` (duplicates marked first): one group
 * per folder with its case folded, most tracks first, the counts and the sorted share.
 * Differs on purpose from the core's grouping of a scan (`build_scan_result`,
 * src/local/scan_result.hpp) in four ways, and both stay so:
 * - case: folded in full here (Électro and ÉLECTRO are one folder), ASCII letters only there;
 * - ties of equal size: French collation of the genre here (Électro before Rock), byte order there;
 * - the share: rounded to the nearest point here (2 of 3 is 67), rounded down there (66);
 * - duplicates: marked and counted nowhere here, counted as tracks there (the core marks none).
 */
export const regroupScan = (scan: ScanResult, tracks: Track[]): ScanResult => finish(regroupScanSteps(scan, tracks));

export function* regroupScanSteps(scan: ScanResult, tracks: Track[]): Steps<ScanResult> {
  const byFolder = new Map<string, GenreGroup>();
  let filed = 0;
  // Tracks mostly come folder after folder: the group of the track before is tried first.
  let group: GenreGroup | undefined;
  let groupFolder = '';
  for (const track of yield* markDuplicateSteps(tracks)) {
    if (++filed % tracksPerStep === 0) yield;
    if (!group || track.folder !== groupFolder) {
      const key = track.folder.toLowerCase();
      group = byFolder.get(key);
      if (!group) {
        group = { genre: track.genre, folder: track.folder, tracks: [] };
        byFolder.set(key, group);
      }
      groupFolder = track.folder;
    }
    group.tracks.push(group.genre === track.genre && group.folder === track.folder ? track : { ...track, genre: group.genre, folder: group.folder });
  }
  const groups = [...byFolder.values()].sort(
    (a, b) => b.tracks.length - a.tracks.length || frenchCollator.compare(a.genre, b.genre),
  );
  let fileCount = 0;
  let unknownCount = 0;
  let unreadCount = 0;
  for (const group of groups)
    for (const t of group.tracks) {
      if (isDuplicateMarked(t)) continue;
      fileCount++;
      if (t.genre === unknownGenre) unknownCount++;
      else if (t.genre === unreadGenre) unreadCount++;
    }
  const sortedPercent = fileCount ? Math.round(((fileCount - unknownCount - unreadCount) * 100) / fileCount) : 0;
  return { ...scan, groups, fileCount, unknownCount, unreadCount, sortedPercent };
}

export const normalizeScan = (scan: ScanResult): ScanResult => finish(normalizeScanSteps(scan));

export function* normalizeScanSteps(scan: ScanResult): Steps<ScanResult> {
  const tracks = flattenGroupTracks(scan.groups);
  yield;
  const normal = yield* regroupScanSteps(scan, tracks);
  // Each path of `tracks` is in one group of the result.
  noteFlattened(normal.groups);
  return normal;
}
