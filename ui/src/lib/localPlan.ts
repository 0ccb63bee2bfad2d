// The plan of genre folders drawn from a scan: the derived groups, the folder order, the track
// sorts and the summary texts. Every step is one pass or one sort.

import { cutLabel, duplicateLabel, flattenGroupTracks, isCutAt3, isDuplicateMarked, isUnmarkedCut } from './duplicates';
import { isExcluded, sameFilter, unknownGenre, unreadGenre, type ExclusionFilter } from './exclusion';
import { frenchCollator, plural } from './french';
import { rootKey } from './histories';
import { displayPath } from './paths';
import type { DbDetectionEvent, GenreGroup, ScanResult, Track } from './records';

export type FolderSort = 'count' | 'name';
export type TrackSortKey = 'title' | 'artist' | 'album' | 'bpm' | 'duration';

export const trackSortKeys: readonly { key: TrackSortKey; label: string }[] = [
  { key: 'title', label: 'Titre' },
  { key: 'artist', label: 'Artiste' },
  { key: 'album', label: 'Album' },
  { key: 'bpm', label: 'BPM' },
  { key: 'duration', label: 'Durée' },
];

export const unknownArtist = 'Artiste inconnu';
export const artistLabel = (t: Track): string => t.artist?.trim() || unknownArtist;
export const trackName = (t: Track): string => t.title?.trim() || t.fileName;

/** 185 s reads 3:05. */
export function formatTrackDuration(secs: number): string {
  const whole = Math.max(0, Math.floor(secs));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

const isSpecialFolder = (folder: string) => folder === cutLabel || folder === duplicateLabel;

/** Every track once, group after group; the first occurrence of a path wins. */
export const libraryTracksOf = (scan: ScanResult | null): Track[] => (scan ? flattenGroupTracks(scan.groups) : []);

export function cutGroupOf(tracks: Track[]): GenreGroup | null {
  const cut = tracks.filter((t) => isCutAt3(t.durationSecs) && !isDuplicateMarked(t));
  return cut.length ? { genre: cutLabel, folder: cutLabel, tracks: cut } : null;
}

export function duplicateGroupOf(tracks: Track[]): GenreGroup | null {
  const copies = tracks.filter(isDuplicateMarked);
  return copies.length ? { genre: duplicateLabel, folder: duplicateLabel, tracks: copies } : null;
}

export const pendingIsolationOf = (tracks: Track[]): Track[] =>
  tracks.filter((t) => isUnmarkedCut(t) && !isDuplicateMarked(t));

/** The genre folders of the plan: what the organise step would create, each holding only the
 *  tracks the cleaning keeps (an excluded track leaves the plan, and a folder it empties goes). */
export function visibleFoldersOf(
  scan: ScanResult | null,
  search: string,
  sort: FolderSort,
  exclusion: ExclusionFilter,
): GenreGroup[] {
  if (!scan) return [];
  const needle = search.trim().toLowerCase();
  const shown: GenreGroup[] = [];
  for (const g of scan.groups) {
    if (isSpecialFolder(g.folder)) continue;
    if (needle && !g.genre.toLowerCase().includes(needle) && !g.folder.toLowerCase().includes(needle)) continue;
    const kept = keptTracks(g.tracks, exclusion);
    if (kept.length) shown.push(kept === g.tracks ? g : { ...g, tracks: kept });
  }
  return shown.sort((a, b) =>
    sort === 'name'
      ? frenchCollator.compare(a.genre, b.genre)
      : b.tracks.length - a.tracks.length || frenchCollator.compare(a.genre, b.genre),
  );
}

// The plan's folders and the count of folders to create both ask each group what the filter
// keeps: the answer is kept with the group's tracks for the last filter asked.
const keptByTracks = new WeakMap<readonly Track[], { filter: ExclusionFilter; kept: Track[] }>();

/** The same list when nothing in it is excluded, so an untouched folder keeps its identity. */
function keptTracks(tracks: Track[], exclusion: ExclusionFilter | null | undefined): Track[] {
  if (!exclusion) return tracks;
  const known = keptByTracks.get(tracks);
  if (known && sameFilter(known.filter, exclusion)) return known.kept;
  const kept = tracks.some((t) => isExcluded(t, exclusion)) ? tracks.filter((t) => !isExcluded(t, exclusion)) : tracks;
  keptByTracks.set(tracks, { filter: { ...exclusion }, kept });
  return kept;
}

export function defaultPlanFolder(scan: ScanResult | null): string | null {
  if (!scan || !scan.groups.length) return null;
  return (scan.groups.find((g) => !isSpecialFolder(g.folder)) ?? scan.groups[0]).folder;
}

/** Groups the organise step creates a folder for: a group the cleaning empties creates none. */
export const folderCountOf = (scan: ScanResult | null, exclusion?: ExclusionFilter | null): number =>
  scan
    ? scan.groups.filter(
        (g) =>
          g.genre !== unknownGenre &&
          g.genre !== unreadGenre &&
          g.genre !== duplicateLabel &&
          g.folder !== duplicateLabel &&
          keptTracks(g.tracks, exclusion).length > 0,
      ).length
    : 0;

export const unknownTracksOf = (scan: ScanResult | null): Track[] =>
  scan ? scan.groups.filter((g) => g.genre === unknownGenre).flatMap((g) => g.tracks) : [];

export interface AnalysisLike {
  root: string;
  savedAt: number;
  sortedPercent: number;
  detectionLog: DbDetectionEvent[];
}

export function timelineEventsOf(active: AnalysisLike | null, scan: ScanResult | null): DbDetectionEvent[] | null {
  if (!active || !scan || rootKey(active.root) !== rootKey(scan.root)) return null;
  if (active.detectionLog.length) return active.detectionLog;
  return [
    {
      at: active.savedAt,
      percent: active.sortedPercent,
      delta: active.sortedPercent,
      reason: 'État actuel (relance une détection pour détailler)',
    },
  ];
}

// ---------------------------------------------------------------- folder rows

export const folderShare = (count: number, totalFiles: number): number =>
  totalFiles ? Math.round((count / totalFiles) * 100) : 0;
export const folderBar = (count: number, maxCount: number): number =>
  Math.max(6, Math.round((count / Math.max(1, maxCount)) * 100));

// ---------------------------------------------------------------- tracks

const baseCompare = (a: Track, b: Track) => frenchCollator.compare(trackName(a), trackName(b));

function textOf(t: Track, key: 'title' | 'artist' | 'album'): string {
  if (key === 'title') return trackName(t);
  return (key === 'artist' ? t.artist : t.album)?.trim() ?? '';
}

/** A sorted copy; missing values go last, ties fall back to the title. */
export function sortPlanTracks(tracks: readonly Track[], key: TrackSortKey): Track[] {
  const out = [...tracks];
  if (key === 'bpm')
    return out.sort((a, b) => {
      if (a.bpm == null || b.bpm == null) return a.bpm == null && b.bpm == null ? baseCompare(a, b) : a.bpm == null ? 1 : -1;
      return a.bpm - b.bpm || baseCompare(a, b);
    });
  if (key === 'duration')
    return out.sort((a, b) => {
      const x = a.durationSecs;
      const y = b.durationSecs;
      if (x == null || y == null) return x == null && y == null ? baseCompare(a, b) : x == null ? 1 : -1;
      const cutA = isCutAt3(x);
      const cutB = isCutAt3(y);
      if (cutA !== cutB) return cutA ? -1 : 1;
      return x - y || baseCompare(a, b);
    });
  // Each text is computed once, not once per comparison.
  const texts = new Map(out.map((t) => [t, textOf(t, key)]));
  return out.sort((a, b) => {
    const x = texts.get(a)!;
    const y = texts.get(b)!;
    if (!x || !y) return !x && !y ? baseCompare(a, b) : !x ? 1 : -1;
    return frenchCollator.compare(x, y) || baseCompare(a, b);
  });
}

export interface ArtistCount {
  artist: string;
  count: number;
}

export function artistCounts(tracks: readonly Track[]): ArtistCount[] {
  const counts = new Map<string, number>();
  for (const t of tracks) {
    const name = artistLabel(t);
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts]
    .map(([artist, count]) => ({ artist, count }))
    .sort((a, b) => b.count - a.count || frenchCollator.compare(a.artist, b.artist));
}

export const sameArtist = (a: string, b: string): boolean => frenchCollator.compare(a, b) === 0;

// ---------------------------------------------------------------- summary

/** The share of an analysis's tracks that have a genre ("classés"). The KPI, the toasts, the
 *  detection log, the history and the palette all show this one figure; the cleaning filter moves
 *  the loss and the counted tracks, never it. */
export const classedPercent = (scan: Pick<ScanResult, 'sortedPercent'> | null): number => scan?.sortedPercent ?? 0;


export interface Summary {
  title: string;
  body: string;
}

export function scanSummary(count: number, percent: number, withoutGenre: number, loss = 0): Summary {
  if (count === 0)
    return {
      title: 'Aucun titre audio',
      body: 'Ce dossier ne contient pas de fichiers musicaux reconnus. Choisis un autre dossier.',
    };
  if (withoutGenre > 0)
    return {
      title: `${percent}% classés utiles · ${withoutGenre} sans genre`,
      body:
        `Il reste ${withoutGenre} titre${plural(withoutGenre)} sans genre (inconnus). ` +
        // Without the loss clause the advice opens its own sentence.
        (loss > 0 ? 'La « perte » (doublons / parasites / 3:00) n’est pas du classement réussi — utilise' : 'Utilise') +
        ` la détection auto ou le classement manuel pour les ${withoutGenre} restants.`,
    };
  if (percent >= 85)
    return {
      title: 'Prêt à classer sur le disque',
      body:
        `${percent}% des titres ont un vrai genre. Tu peux importer (copie ou déplacement)` +
        (loss > 0 ? ' — la perte reste exclue si tu l’as cochée' : '') +
        '.',
    };
  if (percent < 25)
    return {
      title: `${count} titres trouvés · ${percent}% classés`,
      body: 'Peu d’infos dans les fichiers. Clique sur « Deviner les genres automatiquement », puis range le reste à la main si besoin.',
    };
  return {
    title: `${percent}% des titres classés`,
    body: 'Continue la détection ou importe ce qui est déjà prêt — l’objectif conseillé est 85 % de vrais genres.',
  };
}

// ---------------------------------------------------------------- history cards

/** "à l’instant", "il y a 2 min", "il y a 23 h", else a French date. */
export function formatRelativeTime(t: number, now = Date.now()): string {
  const elapsed = now - t;
  if (elapsed < 60_000) return 'à l’instant';
  if (elapsed < 3_600_000) return `il y a ${Math.max(1, Math.round(elapsed / 60_000))} min`;
  if (elapsed < 86_400_000) return `il y a ${Math.max(1, Math.round(elapsed / 3_600_000))} h`;
  return new Date(t).toLocaleString('fr-FR', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
}

export function formatDuration(s: number): string {
  if (!(s >= 1)) return '—';
  const h = Math.floor(s / 3600);
  const m = Math.floor((s - h * 3600) / 60);
  return h > 0 ? `${h} h ${m} min` : `${Math.max(1, m)} min`;
}

const segments = (path: string) => path.replaceAll('/', '\\').split('\\').filter(Boolean);

export function folderName(path: string): string {
  const parts = segments(path);
  return parts.length ? parts[parts.length - 1] : path;
}

/** Long paths keep their first and last two segments, written with "/" as a person reads them. */
export function shortenPath(path: string): string {
  const parts = segments(path);
  if (parts.length <= 3) return displayPath(path);
  const lead = path.startsWith('/') ? '/' : '';
  return `${lead}${parts[0]}/…/${parts[parts.length - 2]}/${parts[parts.length - 1]}`;
}
