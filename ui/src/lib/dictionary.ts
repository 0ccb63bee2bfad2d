// Rules of the artist dictionary screen: the genre tree, the filters, the table rows and the
// texts that depend on an artist's genre. Names compare in French, case and accents ignored.

import { frenchCollator, plural } from './french';
import type { Knowledge, KnowledgeArtist } from './records';

export const pendingLabel = 'À classer';

export interface DictionaryEntry {
  key: string;
  artist: KnowledgeArtist;
}

export interface DictionarySub {
  sub: string;
  count: number;
  likes: number;
}

export interface DictionaryParent {
  parent: string;
  count: number;
  likes: number;
  subs: DictionarySub[];
}

export type DictionaryFilter =
  | { kind: 'all' }
  | { kind: 'open' }
  | { kind: 'parent'; parent: string }
  | { kind: 'sub'; parent: string; sub: string };

export type DictionarySortKey = 'name' | 'likes' | 'sub';

export const dictionarySortKeys: readonly { key: DictionarySortKey; label: string }[] = [
  { key: 'name', label: 'Artiste' },
  { key: 'likes', label: 'Likes' },
  { key: 'sub', label: 'Sous-genre' },
];

export const sortLabel = (key: DictionarySortKey): string => dictionarySortKeys.find((k) => k.key === key)?.label ?? '';

export const firstRowLimit = 120;
export const rowLimitStep = 150;

const sameName = (a: string, b: string): boolean => frenchCollator.compare(a, b) === 0;
const byName = (a: string, b: string): number => frenchCollator.compare(a, b);

export const parentOf = (artist: KnowledgeArtist): string => artist.parent.trim();
export const isPending = (artist: KnowledgeArtist): boolean => parentOf(artist) === '';

/** The trimmed sub, or the trimmed parent when the sub is empty or names the parent. */
export function effectiveSub(artist: KnowledgeArtist): string {
  const parent = parentOf(artist);
  const sub = artist.sub.trim();
  return !sub || sameName(sub, parent) ? parent : sub;
}

const subIsParent = (artist: KnowledgeArtist): boolean => sameName(effectiveSub(artist), parentOf(artist));

export function genreCellText(artist: KnowledgeArtist): string {
  if (isPending(artist)) return pendingLabel;
  return subIsParent(artist) ? parentOf(artist) : `${parentOf(artist)} · ${effectiveSub(artist)}`;
}

/** The folder the local scan files this artist's tracks under ("\" nests a sub-genre). */
export function targetFolder(artist: KnowledgeArtist): string {
  if (isPending(artist)) return pendingLabel;
  return subIsParent(artist) ? parentOf(artist) : `${parentOf(artist)}\\${effectiveSub(artist)}`;
}

export const dictionaryEntries = (dump: Knowledge | null): DictionaryEntry[] =>
  dump ? Object.entries(dump.artists).map(([key, artist]) => ({ key, artist })) : [];

const byCountThenName = <T>(name: (t: T) => string) => (a: T & { count: number }, b: T & { count: number }) =>
  b.count - a.count || byName(name(a), name(b));

export function buildDictionaryTree(entries: DictionaryEntry[]): DictionaryParent[] {
  const parents = new Map<string, DictionaryParent>();
  for (const { artist } of entries) {
    if (isPending(artist)) continue;
    const name = parentOf(artist);
    let node = parents.get(name);
    if (!node) parents.set(name, (node = { parent: name, count: 0, likes: 0, subs: [] }));
    node.count += 1;
    node.likes += artist.likes;
    // Sub-genres that differ only in case or accents are one node, as the sub filter sees them.
    const subName = effectiveSub(artist);
    let sub = node.subs.find((s) => sameName(s.sub, subName));
    if (!sub) node.subs.push((sub = { sub: subName, count: 0, likes: 0 }));
    sub.count += 1;
    sub.likes += artist.likes;
  }
  const tree = [...parents.values()].sort(byCountThenName<DictionaryParent>((p) => p.parent));
  for (const node of tree) node.subs.sort(byCountThenName<DictionarySub>((s) => s.sub));
  return tree;
}

/** The parents open after a load: those with several sub-genres, or the first one when none has. */
export function initiallyOpenParents(tree: DictionaryParent[]): Set<string> {
  const several = tree.filter((p) => p.subs.length > 1).map((p) => p.parent);
  if (several.length) return new Set(several);
  return new Set(tree[0] ? [tree[0].parent] : []);
}

export function keptByFilter(artist: KnowledgeArtist, filter: DictionaryFilter): boolean {
  switch (filter.kind) {
    case 'all':
      return true;
    case 'open':
      return isPending(artist);
    case 'parent':
      return !isPending(artist) && sameName(parentOf(artist), filter.parent);
    case 'sub':
      return !isPending(artist) && sameName(parentOf(artist), filter.parent) && sameName(effectiveSub(artist), filter.sub);
  }
}

function matchesSearch(artist: KnowledgeArtist, needle: string): boolean {
  const hay = [artist.name, artist.parent, artist.sub, artist.spotifyId ?? '', artist.rawGenres.join(' ')].join(' ').toLowerCase();
  return hay.includes(needle);
}

const sorters: Record<DictionarySortKey, (a: DictionaryEntry, b: DictionaryEntry) => number> = {
  likes: (a, b) => b.artist.likes - a.artist.likes || byName(a.artist.name, b.artist.name),
  sub: (a, b) => byName(genreCellText(a.artist), genreCellText(b.artist)) || byName(a.artist.name, b.artist.name),
  name: (a, b) => byName(a.artist.name, b.artist.name),
};

/** The table's rows: kept by the filter and the search, then sorted. */
export function dictionaryRows(
  entries: DictionaryEntry[],
  filter: DictionaryFilter,
  search: string,
  sortKey: DictionarySortKey,
): DictionaryEntry[] {
  const needle = search.trim().toLowerCase();
  return entries
    .filter(({ artist }) => keptByFilter(artist, filter) && (!needle || matchesSearch(artist, needle)))
    .sort(sorters[sortKey]);
}

export interface DictionaryFigures {
  all: number;
  pending: number;
  classified: number;
  coverage: number;
  subCount: number;
}

export function dictionaryFigures(entries: DictionaryEntry[], tree: DictionaryParent[]): DictionaryFigures {
  const all = entries.length;
  const pending = entries.filter((e) => isPending(e.artist)).length;
  const classified = all - pending;
  return {
    all,
    pending,
    classified,
    coverage: all ? Math.round((classified * 100) / all) : 0,
    subCount: tree.reduce((n, p) => n + p.subs.length, 0),
  };
}

export const showMoreText = (remaining: number): string => `Afficher plus (${remaining} restants)`;

export function crumbsHint(filter: DictionaryFilter, rows: number, figures: DictionaryFigures): string {
  switch (filter.kind) {
    case 'open':
      return `${rows} sans genre — à traiter via Spotify`;
    case 'all':
      return `Vue globale · ${figures.coverage}% classés · ${figures.pending} en attente`;
    case 'parent':
      return `${rows} artiste${plural(rows)} dans ce genre`;
    case 'sub':
      return `${rows} artiste${plural(rows)} dans ce sous-genre`;
  }
}

export function tableTitle(filter: DictionaryFilter): string {
  switch (filter.kind) {
    case 'all':
      return 'Toute la base';
    case 'open':
      return pendingLabel;
    case 'parent':
      return filter.parent;
    case 'sub':
      return sameName(filter.sub, filter.parent) ? `${filter.parent} · général` : `${filter.parent} · ${filter.sub}`;
  }
}

export function countLine(rows: number, searching: boolean, sortKey: DictionarySortKey): string {
  return `${rows} résultat${plural(rows)}${searching ? ' · filtre actif' : ''} · tri ${sortLabel(sortKey)}`;
}

export function loadedToastBody(artists: number): string {
  return artists ? `${artists} artiste${plural(artists)} · profil actif.` : 'Aucune entrée pour ce profil.';
}

const syncDate = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'short', timeStyle: 'short' });

/**
 * The dictionary's sync time as a French date and time. The core stores it as seconds since the
 * epoch in text; older data may hold a date text. Anything else (a small number, a word) is shown
 * as it is.
 */
export function formatSyncedAt(text: string): string {
  const trimmed = text.trim();
  if (/^\d+$/.test(trimmed)) {
    const seconds = Number(trimmed);
    return seconds < 1_000_000_000 ? text : syncDate.format(new Date(seconds * 1000));
  }
  const at = trimmed ? Date.parse(trimmed) : NaN;
  return Number.isNaN(at) ? text : syncDate.format(new Date(at));
}
