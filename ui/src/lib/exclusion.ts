// What counts and what is imported: the regrouping of a scan's tracks after the duplicates are
// marked, the useful share and the loss under an exclusion filter.

import { cutLabel, duplicateLabel, flattenGroupTracks, isCutAt3, isCutMarked, isDuplicateMarked, markDuplicates } from './duplicates';
import type { GenreGroup, ScanResult, Track } from './records';

export const unknownGenre = 'Sans genre';
export const unreadGenre = 'Illisible';

export interface ExclusionFilter {
  parasites: boolean;
  truncated: boolean;
  duplicates: boolean;
}

export const defaultExclusion: Readonly<ExclusionFilter> = Object.freeze({ parasites: true, truncated: true, duplicates: true });
export const noExclusion: Readonly<ExclusionFilter> = Object.freeze({ parasites: false, truncated: false, duplicates: false });
export const exclusionStorageKey = 'tunegrove.importExclude.v1';

export const frenchCollator = new Intl.Collator('fr', { sensitivity: 'base' });
export const plural = (n: number, letter = 's'): string => (n > 1 ? letter : '');

/** Each stored field, true when missing; the default filter when nothing readable is stored. */
export function readExclusion(stored: string | null): ExclusionFilter {
  if (!stored) return { ...defaultExclusion };
  try {
    const value = JSON.parse(stored) as Record<string, unknown> | null;
    if (!value || typeof value !== 'object') return { ...defaultExclusion };
    const field = (name: keyof ExclusionFilter) => (typeof value[name] === 'boolean' ? (value[name] as boolean) : true);
    return { parasites: field('parasites'), truncated: field('truncated'), duplicates: field('duplicates') };
  } catch {
    return { ...defaultExclusion };
  }
}

export function loadExclusion(): ExclusionFilter {
  try {
    return readExclusion(window.localStorage.getItem(exclusionStorageKey));
  } catch {
    return { ...defaultExclusion };
  }
}

export const isParasite = (t: Track): boolean => t.genre === unreadGenre;
export const isTruncated = (t: Track): boolean => isCutMarked(t) || isCutAt3(t.durationSecs);
const isLoss = (t: Track) => isDuplicateMarked(t) || isParasite(t) || isTruncated(t);
const isUseful = (t: Track) => !isLoss(t) && t.genre !== unknownGenre && t.genre !== unreadGenre;

export function isExcluded(track: Track, filter: ExclusionFilter | null | undefined): boolean {
  if (!filter) return false;
  return (
    (filter.duplicates && isDuplicateMarked(track)) ||
    (filter.parasites && isParasite(track)) ||
    (filter.truncated && isTruncated(track))
  );
}

export const applyExclusion = (tracks: Track[], filter: ExclusionFilter | null | undefined): Track[] =>
  filter ? tracks.filter((t) => !isExcluded(t, filter)) : tracks;

export function lossPartsText(d: number, u: number, t: number): string[] {
  const parts: string[] = [];
  if (d > 0) parts.push(`${d} doublon${plural(d)}`);
  if (u > 0) parts.push(`${u} parasite${plural(u)}`);
  if (t > 0) parts.push(`${t} coupé${plural(t)} à 3:00`);
  return parts;
}

export interface ImportStats {
  rawPool: number;
  pool: number;
  usefulCount: number;
  usefulPercent: number;
  lossCount: number;
  lossPercent: number;
  excludedCount: number;
  duplicates: number;
  unread: number;
  truncated: number;
  parts: string[];
  excludedParts: string[];
}

export function importStats(tracks: Track[], filter?: ExclusionFilter | null): ImportStats {
  let duplicates = 0;
  let unread = 0;
  let truncated = 0;
  let excludedCount = 0;
  let pool = 0;
  let lossCount = 0;
  let usefulCount = 0;
  for (const t of tracks) {
    if (isDuplicateMarked(t)) duplicates++;
    else if (isParasite(t)) unread++;
    else if (isTruncated(t)) truncated++;
    if (isExcluded(t, filter)) {
      excludedCount++;
      continue;
    }
    pool++;
    if (isLoss(t)) lossCount++;
    else if (isUseful(t)) usefulCount++;
  }
  const usefulPercent = pool ? Math.round((usefulCount * 100) / pool) : 0;
  let lossPercent = pool ? Math.round((lossCount * 100) / pool) : 0;
  if (usefulPercent + lossPercent > 100) lossPercent = Math.max(0, 100 - usefulPercent);
  const f = filter ?? noExclusion;
  return {
    rawPool: tracks.length,
    pool,
    usefulCount,
    usefulPercent,
    lossCount,
    lossPercent,
    excludedCount,
    duplicates,
    unread,
    truncated,
    parts: lossPartsText(f.duplicates ? 0 : duplicates, f.parasites ? 0 : unread, f.truncated ? 0 : truncated),
    excludedParts: lossPartsText(f.duplicates ? duplicates : 0, f.parasites ? unread : 0, f.truncated ? truncated : 0),
  };
}

/** The scan with its groups and counts rebuilt from `tracks` (duplicates marked first). */
export function regroupScan(scan: ScanResult, tracks: Track[]): ScanResult {
  const byFolder = new Map<string, GenreGroup>();
  for (const track of markDuplicates(tracks)) {
    const key = track.folder.toLowerCase();
    let group = byFolder.get(key);
    if (!group) {
      group = { genre: track.genre, folder: track.folder, tracks: [] };
      byFolder.set(key, group);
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

export const normalizeScan = (scan: ScanResult): ScanResult => regroupScan(scan, flattenGroupTracks(scan.groups));

export { cutLabel, duplicateLabel };
