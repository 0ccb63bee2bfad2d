// Pure rules of the analysis and import histories: keys that tell two states apart, and the
// figures kept for each entry.

import { cutLabel, duplicateLabel, isDuplicateMarked } from './duplicates';
import { arrayPieces, itemsPerPiece, objectPieces } from './jsonPieces';
import type {
  DbDetectionEvent,
  DbLibraryScan,
  DbSaveScanPayload,
  DbSpotifyImport,
  KnowledgeSummary,
  ScanResult,
  Track,
} from './records';

export const maxAnalyses = 24;
export const maxImports = 24;
export const maxTopGenres = 8;
export const maxDetectionLog = 14;

/** The scan's ceiling; must match `max_scan_files` in src/local/scan.hpp. */
export const scanCeilingFiles = 50_000;

/** The analysis log's line for a scan; a folder cut at the ceiling says so, since its plan is partial. */
export function scanLogReason(again: boolean, scan: Pick<ScanResult, 'ceilingReached'>): string {
  const why = again ? 'Rescan du dossier' : 'Analyse initiale';
  if (!scan.ceilingReached) return why;
  return `${why} — plafond de ${scanCeilingFiles.toLocaleString('fr-FR')} fichiers atteint, le reste du dossier n’est pas analysé`;
}

/** The interface's form of a stored scan. */
export type AnalysisMeta = Omit<DbLibraryScan, 'userId' | 'isActive'>;

/** The interface's form of a stored import snapshot. */
export type ImportSnapshot = Omit<DbSpotifyImport, 'userId' | 'isActive'>;

/**
 * Two roots with one key are one folder. Trailing separators go; letter case stays, since on
 * Linux "/Music" and "/music" are two folders.
 */
export function rootKey(root: string): string {
  const trimmed = root.replace(/[/\\]+$/, '');
  return trimmed === '' && root !== '' ? root.slice(0, 1) : trimmed;
}

export function scanChangeKey(scan: ScanResult): string {
  return [rootKey(scan.root), scan.fileCount, scan.sortedPercent, scan.unknownCount, scan.unreadCount,
    scan.lookedUpCount, scan.groups.length].join('|');
}

export function metaChangeKey(meta: AnalysisMeta): string {
  return [rootKey(meta.root), meta.fileCount, meta.sortedPercent, meta.unknownCount, meta.unreadCount,
    meta.lookedUpCount, meta.groupCount].join('|');
}

const notGenres = new Set(['Sans genre', 'Illisible', duplicateLabel]);

/** Sorts by `weight`, largest first, equal weights keeping their sequence (sort is stable). */
const largestFirst = <T>(items: T[], weight: (item: T) => number): T[] =>
  [...items].sort((a, b) => weight(b) - weight(a));

export interface AnalysisMetaInput {
  id: string;
  root: string;
  scan: ScanResult;
  selectedFolder: string | null;
  mode: string;
  savedAt: number;
  detectionLog: DbDetectionEvent[];
}

export function analysisMeta(input: AnalysisMetaInput): AnalysisMeta {
  const { scan } = input;
  const folderCount = scan.groups.filter((g) => !notGenres.has(g.genre) && g.folder !== duplicateLabel).length;
  let durationSecs = 0;
  for (const group of scan.groups)
    for (const track of group.tracks) if (!isDuplicateMarked(track)) durationSecs += track.durationSecs ?? 0;
  const genreGroups = scan.groups.filter(
    (g) => !notGenres.has(g.genre) && g.genre !== cutLabel && g.folder !== duplicateLabel && g.folder !== cutLabel,
  );
  const ranked = largestFirst(genreGroups.length ? genreGroups : scan.groups, (g) => g.tracks.length);
  return {
    id: input.id,
    root: input.root,
    savedAt: input.savedAt,
    selectedFolder: input.selectedFolder,
    mode: input.mode,
    fileCount: scan.fileCount,
    unreadCount: scan.unreadCount,
    unknownCount: scan.unknownCount,
    lookedUpCount: scan.lookedUpCount,
    sortedPercent: scan.sortedPercent,
    groupCount: scan.groups.length,
    folderCount,
    durationSecs,
    topGenres: ranked.slice(0, maxTopGenres).map((g) => ({ genre: g.genre, folder: g.folder, count: g.tracks.length })),
    detectionLog: input.detectionLog,
  };
}

export function summaryChangeKey(summary: KnowledgeSummary): string {
  return [summary.syncedAt ?? '', summary.likedCount, summary.artistCount, summary.classifiedArtists,
    summary.groups.length].join('|');
}

export function snapshotChangeKey(snapshot: ImportSnapshot): string {
  return [snapshot.syncedAt ?? '', snapshot.likedCount, snapshot.artistCount, snapshot.classifiedArtists,
    snapshot.groupCount].join('|');
}

export type SnapshotFigures = Pick<
  ImportSnapshot,
  'syncedAt' | 'likedCount' | 'artistCount' | 'classifiedArtists' | 'groupCount' | 'topGenres'
>;

export function snapshotFigures(summary: KnowledgeSummary): SnapshotFigures {
  return {
    syncedAt: summary.syncedAt,
    likedCount: summary.likedCount,
    artistCount: summary.artistCount,
    classifiedArtists: summary.classifiedArtists,
    groupCount: summary.groups.length,
    topGenres: largestFirst(summary.groups, (g) => g.likes)
      .slice(0, maxTopGenres)
      .map((g) => ({ genre: g.genre, folder: g.folder, artistCount: g.artistCount, likes: g.likes })),
  };
}

/** A track as an analysis stores it: the fields its screens read back, musicalKey null when missing. */
export const storedTrack = (t: Track): Track => ({
  path: t.path,
  fileName: t.fileName,
  title: t.title,
  artist: t.artist,
  album: t.album,
  year: t.year,
  genre: t.genre,
  folder: t.folder,
  durationSecs: t.durationSecs,
  bpm: t.bpm,
  musicalKey: t.musicalKey ?? null,
  bitrateKbps: t.bitrateKbps,
});

/**
 * The JSON text of the arguments that save an analysis, `{"payload":{"scan":…,"result":…}}`, in
 * pieces, tracks in their stored form: a 50,000-track analysis is written between other work.
 */
export function* savedScanPieces({ scan, result }: DbSaveScanPayload, perPiece = itemsPerPiece): Generator<string> {
  const { groups, ...figures } = result;
  function* groupPieces() {
    yield '[';
    for (const [index, group] of groups.entries()) {
      if (index) yield ',';
      yield* objectPieces({ genre: group.genre, folder: group.folder }, 'tracks', arrayPieces(group.tracks, storedTrack, perPiece));
    }
    yield ']';
  }
  yield* objectPieces({}, 'payload', objectPieces({ scan }, 'result', objectPieces(figures, 'groups', groupPieces())));
}
