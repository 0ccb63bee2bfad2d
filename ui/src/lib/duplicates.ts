// Two rules over scanned tracks: the exact 3:00 cut, and copies of one recording (one keeper,
// the other copies refiled under "Doublons").

import type { GenreGroup, Track } from './records';
import { finish, tracksPerStep, type Steps } from './steps';

export const cutLabel = 'Coupés à 3:00';
export const duplicateLabel = 'Doublons';
const cutSecs = 180;

const refiled = (track: Track, label: string): Track => ({ ...track, genre: label, folder: label });
const markedAs = (track: Track, label: string) => track.genre === label || track.folder === label;

// ---------------------------------------------------------------- the 3:00 cut

export const isCutAt3 = (secs: number | null | undefined): boolean => secs === cutSecs;
export const isCutMarked = (track: Track): boolean => markedAs(track, cutLabel);
export const isUnmarkedCut = (track: Track): boolean => isCutAt3(track.durationSecs) && !isCutMarked(track);
export const cutTracks = (tracks: Track[]): Track[] => tracks.filter((t) => isCutAt3(t.durationSecs));

export function markCutTracks(tracks: Track[], only?: Set<string>): Track[] {
  return tracks.map((t) => (isUnmarkedCut(t) && (!only || only.has(t.path)) ? refiled(t, cutLabel) : t));
}

// A scan's groups are not changed once built, and the screen, its summary and its history all ask
// for their tracks: the list is made once per set of groups.
const flattened = new WeakMap<readonly GenreGroup[], Track[]>();

/** Every track once, group after group; the first occurrence of a path wins. */
export function flattenGroupTracks(groups: readonly GenreGroup[]): Track[] {
  const known = flattened.get(groups);
  if (known) return known;
  const seen = new Set<string>();
  const out: Track[] = [];
  for (const group of groups)
    for (const track of group.tracks) {
      if (seen.has(track.path)) continue;
      seen.add(track.path);
      out.push(track);
    }
  flattened.set(groups, out);
  return out;
}

/** Notes the tracks of groups known to hold each path once: their flattening is then free. */
export function noteFlattened(groups: readonly GenreGroup[]): void {
  if (flattened.has(groups)) return;
  // A plain loop: flatMap costs several times more over a library's 50,000 tracks.
  const out: Track[] = [];
  for (const group of groups) for (const track of group.tracks) out.push(track);
  flattened.set(groups, out);
}

// ---------------------------------------------------------------- keys

const notAscii = /[^\p{ASCII}]/u;

export function foldAccents(text: string): string {
  // ASCII has nothing to decompose: skipping the normalisation halves the cost of a large scan's keys.
  if (!notAscii.test(text)) return text.toLowerCase();
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

// Words of ASCII letters and digits, one space apart: what most tags hold, and already their own
// key once in lower case. Telling them apart costs one test instead of the passes below.
const plainWords = /^[A-Za-z0-9]+(?: [A-Za-z0-9]+)*$/;
// A plain text opening with a letter has no leading track number to strip.
const plainTitle = /^[A-Za-z][A-Za-z0-9]*(?: [A-Za-z0-9]+)*$/;

/** Any run of other characters, white space included, becomes one space. */
export function normalizeMatchText(text: string): string {
  if (plainWords.test(text)) return text.toLowerCase();
  return foldAccents(text)
    .replace(/['`´]/g, '')
    .replace(/&/g, ' and ')
    .replace(/\([^)]*\)|\[[^\]]*\]/g, ' ')
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

const leadingNumber = /^\s*[[({]?\d{1,3}[\])}]?(?:\s*[.\-_–—:]\s*|\s+)/;
const noiseWords = /\b(?:audio|visualizer|hq|hd|official(?:\s+music\s+video|\s+video)?|lyrics?(?:\s+video)?)\b/gi;
const noiseWord = new RegExp(noiseWords.source, 'i');

export function normalizeTitleForKey(title: string): string {
  if (plainTitle.test(title) && !noiseWord.test(title)) return title.toLowerCase();
  return normalizeMatchText(title.replace(leadingNumber, ' ').replace(noiseWords, ' '));
}

export function normalizeArtistForKey(artist: string): string {
  return normalizeMatchText(artist.replace(/\b(?:feat|featuring|ft)\b\.?[\s.]+.+$/i, ' '));
}

export function stripCopySuffix(stem: string): string {
  return stem
    .replace(/\s*[-–—_]\s*(?:copy|copie|duplicate|duplicat|dupli)\s*\d*\s*$/i, '')
    .replace(/\s*\(\s*(?:copy|copie|\d+)\s*\)\s*$/i, '')
    .replace(/\s*-\s*copie\s*$/, '')
    .trim();
}

function fileKey(fileName: string): string {
  const stem = fileName.replace(/\.[^.]+$/, '');
  return normalizeTitleForKey(stripCopySuffix(stem));
}

type KeyCache = { artists: Map<string, string> };

function cached(cache: Map<string, string>, text: string, normalize: (text: string) => string): string {
  let key = cache.get(text);
  if (key === undefined) {
    key = normalize(text);
    cache.set(text, key);
  }
  return key;
}

/** The two parts of a track's key, filled by `keyParts`: a track is known by its artist and
 *  title, or failing those by its file's name (`title` then holds it). */
interface KeyParts {
  artist: string;
  title: string;
}

/** Fills `out` and tells which kind of key the track has; null when it has none. `cache` keeps
 *  the normalised artists of one pass: a library repeats its artists, seldom its titles (looking
 *  a title up would cost more than its plain key). */
function keyParts(track: Track, out: KeyParts, cache?: KeyCache): 't' | 'f' | null {
  const artistText = track.artist ?? '';
  const artist = cache ? cached(cache.artists, artistText, normalizeArtistForKey) : normalizeArtistForKey(artistText);
  const title = normalizeTitleForKey(track.title ?? '');
  if (artist.length >= 2 && title.length >= 2) {
    out.artist = artist;
    out.title = title;
    return 't';
  }
  const file = fileKey(track.fileName);
  if (file.length < 8) return null;
  out.title = file;
  return 'f';
}

export function duplicateKey(track: Track, cache?: KeyCache): string | null {
  const parts: KeyParts = { artist: '', title: '' };
  const kind = keyParts(track, parts, cache);
  if (kind === null) return null;
  return kind === 't' ? `t:${parts.artist}|${parts.title}` : `f:${parts.title}`;
}

// ---------------------------------------------------------------- keeper

export function durationsClose(a: number | null | undefined, b: number | null | undefined): boolean {
  if (a == null || b == null || a === cutSecs || b === cutSecs) return true;
  const d = Math.abs(a - b);
  const m = Math.max(a, b);
  return d <= 20 || (m > 0 && d / m <= 0.12);
}

const losslessFormats = new Set(['flac', 'wav', 'aiff', 'alac']);
const aacFormats = new Set(['m4a', 'aac']);

export function keeperScore(track: Track): number {
  let score = track.bitrateKbps ?? 0;
  const secs = track.durationSecs;
  score += secs === cutSecs ? -80 : Math.min(secs ?? 0, 600);
  if ((track.title ?? '').trim() && (track.artist ?? '').trim()) score += 40;
  if (isDuplicateMarked(track)) score -= 1000;
  else if (track.genre !== 'Sans genre' && track.genre !== 'Illisible') score += 25;
  const dot = track.fileName.lastIndexOf('.');
  const format = (dot < 0 ? track.fileName : track.fileName.slice(dot + 1)).toLowerCase();
  if (losslessFormats.has(format)) score += 80;
  else if (aacFormats.has(format)) score += 10;
  if (/\(\s*\d+\s*\)/.test(track.fileName) || /\b(?:copy|copie)\b/i.test(track.fileName)) score -= 30;
  return score;
}

export function pickKeeper(a: Track, b: Track): Track {
  const sa = keeperScore(a);
  const sb = keeperScore(b);
  if (sa !== sb) return sa > sb ? a : b;
  return a.path.localeCompare(b.path) <= 0 ? a : b;
}

// ---------------------------------------------------------------- clusters

export interface DuplicateCluster {
  keeper: Track;
  extras: Track[];
}

export const isDuplicateMarked = (track: Track): boolean => markedAs(track, duplicateLabel);
export const duplicateMarkedTracks = (tracks: Track[]): Track[] => tracks.filter(isDuplicateMarked);
export const withoutDuplicateMarked = (tracks: Track[]): Track[] => tracks.filter((t) => !isDuplicateMarked(t));

export const findDuplicates = (tracks: Track[]): DuplicateCluster[] => finish(findDuplicateSteps(tracks));

/** findDuplicates in steps: the keys, most of its work, are computed a slice of tracks at a time.
 *  Tracks are grouped by artist then title, not by their written-out key: joining then hashing
 *  50,000 keys cost more than the rest of the search. */
export function* findDuplicateSteps(tracks: Track[]): Steps<DuplicateCluster[]> {
  const byArtist = new Map<string, Map<string, Track[]>>();
  const byFile = new Map<string, Track[]>();
  const cache: KeyCache = { artists: new Map() };
  const parts: KeyParts = { artist: '', title: '' };
  let keyed = 0;
  for (const track of tracks) {
    if (++keyed % tracksPerStep === 0) yield;
    const kind = keyParts(track, parts, cache);
    if (kind === null) continue;
    let byKey = byFile;
    if (kind === 't') {
      byKey = byArtist.get(parts.artist)!;
      if (!byKey) byArtist.set(parts.artist, (byKey = new Map()));
    }
    const group = byKey.get(parts.title);
    if (group) group.push(track);
    else byKey.set(parts.title, [track]);
  }
  const clusters: DuplicateCluster[] = [];
  for (const titles of byArtist.values()) for (const group of titles.values()) clusterInto(clusters, group);
  for (const group of byFile.values()) clusterInto(clusters, group);
  return clusters;
}

/** The clusters of one key's tracks: those of close durations, each with its keeper. */
function clusterInto(clusters: DuplicateCluster[], group: Track[]): void {
  if (group.length < 2) return;
  const used = new Set<string>();
  for (const anchor of group) {
    if (used.has(anchor.path)) continue;
    const cluster = group.filter((t) => !used.has(t.path) && durationsClose(t.durationSecs, anchor.durationSecs));
    for (const t of cluster) used.add(t.path);
    if (cluster.length < 2) continue;
    const keeper = cluster.reduce(pickKeeper);
    clusters.push({ keeper, extras: cluster.filter((t) => t.path !== keeper.path) });
  }
}

export function duplicateExtraPaths(tracks: Track[]): Set<string> {
  return extraPathsOf(findDuplicates(tracks));
}

const extraPathsOf = (clusters: DuplicateCluster[]): Set<string> => new Set(clusters.flatMap((c) => c.extras.map((t) => t.path)));

export function duplicateKeeperByPath(tracks: Track[]): Map<string, Track> {
  const out = new Map<string, Track>();
  for (const cluster of findDuplicates(tracks)) for (const extra of cluster.extras) out.set(extra.path, cluster.keeper);
  return out;
}

export const markDuplicates = (tracks: Track[]): Track[] => finish(markDuplicateSteps(tracks));

export function* markDuplicateSteps(tracks: Track[]): Steps<Track[]> {
  const extras = extraPathsOf(yield* findDuplicateSteps(tracks));
  if (extras.size === 0) return tracks;
  return tracks.map((t) => (extras.has(t.path) && !isDuplicateMarked(t) ? refiled(t, duplicateLabel) : t));
}
