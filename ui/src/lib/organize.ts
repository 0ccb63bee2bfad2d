// The organise step as the page sees it: the destination it proposes, the file name it previews
// (the core's own rule, `targetNames.ts`), the tracks it sends and the texts of its toasts and
// result.

import { cutLabel, isCutAt3 } from './duplicates';
import { plural } from './french';
import type { OrganizeResult, OrganizeTrack, Track } from './records';
import { newFileName, type RenameMode } from './targetNames';
import type { ToastInput } from './toasts';

export type { RenameMode };
export type OrganizeMode = 'copy' | 'move';

const segmentsOf = (path: string) => path.split(/[/\\]/).filter((segment) => segment);

/** Forbidden characters and control characters become spaces; at most 80 characters. */
export function sanitizeFolderName(text: string): string {
  // eslint-disable-next-line no-control-regex -- control characters are what this takes out
  return text.replace(/[<>:"/\\|?*\u0000-\u001f]/g, ' ').replace(/\s+/g, ' ').trim().slice(0, 80);
}

export function defaultLibraryName(root: string): string {
  const last = segmentsOf(root).at(-1) ?? 'Musique';
  const lower = last.normalize('NFC').toLowerCase();
  if (lower.startsWith('trie') || lower.startsWith('trié')) return 'Bibliothèque triée';
  return sanitizeFolderName(`Trié — ${last}`) || 'Bibliothèque triée';
}

/** The parent's own separator: "/" when it holds one and no "\", else "\". */
export function joinChildPath(parent: string, name: string): string {
  const separator = parent.includes('/') && !parent.includes('\\') ? '/' : '\\';
  return `${parent.replace(/[/\\]+$/, '')}${separator}${name}`;
}

export function finalDestination(parent: string | null, createSubfolder: boolean, name: string): string | null {
  if (!parent) return null;
  const clean = sanitizeFolderName(name);
  return createSubfolder && clean ? joinChildPath(parent, clean) : parent;
}

/** The name `organize_local_library` will write for the file, as the dialog's example line shows it. */
export function renamePreview(track: Track | null, mode: RenameMode): string {
  if (!track) return 'Artiste - Titre.mp3';
  return newFileName(track.fileName, track.title, track.artist, mode);
}

/** The track whose name best shows the renaming: one with a leading number when there is one. */
export function sampleTrack(tracks: Track[]): Track | null {
  return tracks.find((t) => /^\d{1,3}[ .\-_]/.test(t.fileName)) ?? tracks[0] ?? null;
}

/**
 * A long path cut to its first and last two segments, written with "/" as every path shown here
 * ("/home/…/Musique/Trié").
 */
export function shortenPath(path: string): string {
  const segments = segmentsOf(path);
  if (segments.length <= 3) return path;
  const lead = path.startsWith('/') ? '/' : '';
  return `${lead}${segments[0]}/…/${segments.at(-2)}/${segments.at(-1)}`;
}

/** What the core receives; a track of exactly 180 s goes to "Coupés à 3:00" when asked. */
export const organizeTracks = (tracks: Track[], cut: boolean): OrganizeTrack[] =>
  tracks.map((t) => ({
    path: t.path,
    folder: cut && isCutAt3(t.durationSecs) ? cutLabel : t.folder,
    title: t.title,
    artist: t.artist,
  }));

export function organizeStartToast(
  mode: OrganizeMode,
  destination: string,
  excluded: number,
  cutCount: number,
  renameMode: RenameMode,
): ToastInput {
  const short = shortenPath(destination);
  const body =
    excluded > 0
      ? `Vers ${short} · ${excluded} exclu${plural(excluded)} (merde / doublons)`
      : cutCount > 0
        ? `Vers ${short} · ${cutCount} → ${cutLabel}`
        : renameMode === 'keep'
          ? `Vers ${short}…`
          : `Vers ${short} · renommage propre…`;
  return { kind: 'go', title: mode === 'copy' ? 'Copie en cours' : 'Déplacement en cours', body };
}

export function organizeDoneToasts(result: OrganizeResult, mode: OrganizeMode, cutCount: number): ToastInput[] {
  const { copied, moved, errors } = result;
  const short = shortenPath(result.destination);
  const e = errors.length;
  const title =
    copied > 0 ? `${copied} copié${plural(copied)}` : moved > 0 ? `${moved} déplacé${plural(moved)}` : 'Déjà en place';
  const body =
    e > 0
      ? `${e} erreur${plural(e)}. ${mode === 'move' ? 'Actualise l’analyse : certains chemins ont changé.' : 'Vérifie le bandeau d’erreurs.'}`
      : cutCount > 0
        ? `Prêt · dossier « ${cutLabel} » dans ${short}.`
        : `Prêt dans ${short}.`;
  const toasts: ToastInput[] = [{ kind: e > 0 ? 'warn' : 'ok', title, body }];
  if (mode === 'move' && copied + moved > 0)
    toasts.push({
      kind: 'hint',
      title: 'Chemins à jour ?',
      body: 'Après un déplacement, clique « Actualiser l’analyse » sur le dossier source (ou analyse la destination).',
    });
  return toasts;
}

export interface ResultLines {
  counts: string[];
  nothingToDo: boolean;
  errorTitle: string | null;
  errors: string[];
  more: string | null;
}

export const shownErrors = 12;

export function resultLines(result: OrganizeResult): ResultLines {
  const { copied, moved, skipped, errors } = result;
  const counts: string[] = [];
  if (copied > 0) counts.push(`${copied} copié${plural(copied)}`);
  if (moved > 0) counts.push(`${moved} déplacé${plural(moved)}`);
  if (skipped > 0) counts.push(`${skipped} déjà en place`);
  const e = errors.length;
  const rest = e - shownErrors;
  return {
    counts,
    nothingToDo: copied === 0 && moved === 0 && skipped > 0,
    errorTitle:
      e > 0
        ? `${e} erreur${plural(e)} — l’écriture a pu être partielle. En mode déplacement, actualise l’analyse avant de réessayer.`
        : null,
    errors: errors.slice(0, shownErrors),
    more: rest > 0 ? `+ ${rest} autres…` : null,
  };
}
