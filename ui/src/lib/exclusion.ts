// What counts and what is imported: the useful share and the loss under an exclusion filter, and
// the filter's changes. The regrouping of a scan's tracks is lib/regroup.ts.

import { cutLabel, duplicateLabel, isCutAt3, isCutMarked, isDuplicateMarked } from './duplicates';
import type { Track } from './records';
import { plural } from './french';
import type { ToastInput } from './toasts';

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

/** A refused write only loses the memory of the filter. */
export function saveExclusion(filter: ExclusionFilter): void {
  try {
    window.localStorage.setItem(exclusionStorageKey, JSON.stringify(filter));
  } catch {
    // Storage refused.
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
  // Each track is classed once: a library of 50,000 is counted on every change of the filter.
  for (const t of tracks) {
    const duplicate = isDuplicateMarked(t);
    const parasite = isParasite(t);
    const cut = isTruncated(t);
    if (duplicate) duplicates++;
    else if (parasite) unread++;
    else if (cut) truncated++;
    if (filter && ((filter.duplicates && duplicate) || (filter.parasites && parasite) || (filter.truncated && cut))) {
      excludedCount++;
      continue;
    }
    pool++;
    // Not a loss, so not unreadable either: a genre makes it useful.
    if (duplicate || parasite || cut) lossCount++;
    else if (t.genre !== unknownGenre) usefulCount++;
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

export { cutLabel, duplicateLabel };

// ---------------------------------------------------------------- filter changes

export type ExclusionHow = 'toggle' | 'all' | 'restore';

export const undoDepth = 12;

export const sameFilter = (a: ExclusionFilter, b: ExclusionFilter): boolean =>
  a.parasites === b.parasites && a.truncated === b.truncated && a.duplicates === b.duplicates;

/** The stack once `filter` is pushed; only the last twelve steps are kept. */
export const pushUndo = (stack: ExclusionFilter[], filter: ExclusionFilter): ExclusionFilter[] =>
  [...stack, filter].slice(-undoDepth);

/** Every category that has tracks is already out. */
export function allExcluded(stats: ImportStats, filter: ExclusionFilter): boolean {
  if (stats.duplicates + stats.unread + stats.truncated === 0) return false;
  return !(
    (stats.duplicates > 0 && !filter.duplicates) ||
    (stats.unread > 0 && !filter.parasites) ||
    (stats.truncated > 0 && !filter.truncated)
  );
}

export const excludeAllFrom = (stats: ImportStats): ExclusionFilter => ({
  duplicates: stats.duplicates > 0,
  parasites: stats.unread > 0,
  truncated: stats.truncated > 0,
});

export function unchangedToast(stats: ImportStats, filter: ExclusionFilter): ToastInput {
  return {
    kind: 'hint',
    title: 'Aucun changement',
    body: allExcluded(stats, filter)
      ? 'Tout est déjà hors barre et hors import. Clique « Tout réintégrer » ou « Annuler » pour les revoir.'
      : 'Ce filtre était déjà appliqué.',
  };
}

export function exclusionToast(previous: ExclusionFilter, next: ExclusionFilter, stats: ImportStats, how: ExclusionHow): ToastInput {
  const { duplicates: d, unread: u, truncated: t } = stats;
  const total = d + u + t;
  if (how === 'restore') {
    const n = Math.max(stats.excludedCount, total);
    return {
      kind: 'hint',
      title: `${n} titre${plural(n)} réintégré${plural(n)}`,
      body: 'Ils reviennent dans la barre et le plan. Annuler pour l’étape d’avant. Rien n’a bougé sur le disque.',
    };
  }
  if (how === 'all')
    return {
      kind: 'ok',
      title: `${total} titre${plural(total)} hors barre et hors import`,
      body: `${lossPartsText(d, u, t).join(' · ')}. La progression ne les compte plus. Annuler ou Tout réintégrer pour revenir en arrière.`,
    };
  const out: string[] = [];
  const back: string[] = [];
  const sides: [keyof ExclusionFilter, number, string][] = [
    ['duplicates', d, `${d} doublon${plural(d)}`],
    ['parasites', u, `${u} parasite${plural(u)}`],
    ['truncated', t, `${t} coupé${plural(t)} à 3:00`],
  ];
  for (const [flag, count, label] of sides)
    if (previous[flag] !== next[flag] && count > 0) (next[flag] ? out : back).push(label);
  if (out.length && !back.length)
    return {
      kind: 'ok',
      title: 'Retiré du plan',
      body: `${out.join(', ')} : hors barre, hors plan, hors import. Annuler pour les recompter. Les fichiers restent sur le disque.`,
    };
  if (back.length && !out.length)
    return {
      kind: 'hint',
      title: 'De retour dans le plan',
      body: `${back.join(', ')} : de retour dans la barre et le plan, copiés à l’import si tu confirmes.`,
    };
  return {
    kind: 'hint',
    title: 'Filtre d’import mis à jour',
    body: 'Le plan et le nombre de titres à copier ont changé. Rien n’est écrit sur le disque pour l’instant.',
  };
}

/** The collapsed panel's line: what is out, category by category. */
export function excludedSummary(stats: ImportStats, filter: ExclusionFilter): string {
  const parts: string[] = [];
  if (filter.duplicates && stats.duplicates > 0) parts.push(`${stats.duplicates} doublon${plural(stats.duplicates)}`);
  if (filter.truncated && stats.truncated > 0) parts.push(`${stats.truncated} coupé${plural(stats.truncated)}`);
  if (filter.parasites && stats.unread > 0) parts.push(`${stats.unread} parasite${plural(stats.unread)}`);
  return parts.length ? parts.join(' · ') : 'Rien exclu pour l’instant';
}

/** "Import prévu :" and what follows it. */
export function importForecast(all: number, kept: number): string {
  const left = all - kept;
  const head = `${kept} titre${plural(kept)}`;
  return left > 0 ? `${head} · ${left} laissé${plural(left)} de côté (hors plan)` : `${head} · tout le plan partira à l’import`;
}
