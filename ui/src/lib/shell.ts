// Rules of the frame: views, the navigation toasts, the jobs dial and the palette's texts.

import type { ToastInput } from './toasts';

export type ViewId = 'home' | 'local' | 'localHistory' | 'spotify' | 'spotifyHistory' | 'knowledge' | 'profile' | 'account';

export interface SearchPage {
  view: ViewId;
  title: string;
  subtitle: string;
  keywords: string;
}

export const searchPages: readonly SearchPage[] = [
  { view: 'home', title: 'Accueil', subtitle: 'Vue d’ensemble Tunegrove', keywords: 'home démarrer' },
  { view: 'local', title: 'Mes fichiers', subtitle: 'Analyser et classer la musique sur ton PC', keywords: 'local dossier mp3 bibliothèque' },
  { view: 'localHistory', title: 'Historique local', subtitle: 'Analyses de dossiers déjà faites', keywords: 'historique analyses' },
  { view: 'spotify', title: 'Spotify', subtitle: 'Importer les likes d’un profil', keywords: 'cloud likes import' },
  { view: 'spotifyHistory', title: 'Historique Spotify', subtitle: 'Imports mémorisés par profil', keywords: 'historique imports' },
  { view: 'knowledge', title: 'Dictionnaire', subtitle: 'Artistes et genres du profil actif', keywords: 'savoir base artistes genres' },
  { view: 'profile', title: 'Profil', subtitle: 'Pseudo, couleur et espace perso', keywords: 'compte utilisateur session pseudo avatar' },
  { view: 'account', title: 'Compte', subtitle: 'Login local & cloud, favoris, sync', keywords: 'cloud login oauth favoris sync sécurité pin' },
];

export type PaletteKind = 'nav' | 'profile' | 'import' | 'library' | 'genre' | 'artist';

const kindLabels: Record<PaletteKind, string> = {
  nav: 'Page',
  profile: 'Profil',
  import: 'Import',
  library: 'Dossier',
  artist: 'Artiste',
  genre: 'Genre',
};

export const paletteKindLabel = (kind: PaletteKind): string => kindLabels[kind];

/** Pages matching the trimmed, lower-cased query; all of them for an empty one. */
export const matchingPages = (q: string): SearchPage[] =>
  searchPages.filter((p) => !q || p.title.toLowerCase().includes(q) || p.subtitle.toLowerCase().includes(q) || p.keywords.includes(q));

export const isLocalView = (v: string): boolean => v === 'local' || v === 'localHistory';
export const isSpotifyView = (v: string): boolean => v === 'spotify' || v === 'spotifyHistory';

/** "n word[s] text", the s only when n > 1. */
const counted = (n: number, words: string[], text: string): string =>
  `${n} ${words.map((w) => (n > 1 ? `${w}s` : w)).join(' ')} ${text}`;

export interface NavCounts {
  analyses: number;
  profiles: number;
  snapshots: number;
}

const homeToast: ToastInput = {
  kind: 'hint',
  title: 'Tunegrove',
  body: 'En clair : importer depuis Spotify ou ton PC → proposer des genres → classer quand tu es d’accord.',
};

/** The toast shown on arriving at a view. */
export function viewToast(view: ViewId, n: NavCounts): ToastInput {
  switch (view) {
    case 'local':
      return {
        kind: 'go',
        title: 'Musique sur ton PC',
        body: n.analyses > 0
          ? counted(n.analyses, ['analyse'], 'déjà en mémoire — tu peux en rouvrir une depuis Historique.')
          : 'Choisis un dossier : on lit les titres sans rien déplacer pour l’instant.',
      };
    case 'localHistory':
      return {
        kind: 'hint',
        title: 'Historique des analyses',
        body: n.analyses > 0
          ? counted(n.analyses, ['dossier', 'déjà analysé'], '— clique pour reprendre.')
          : 'Ici apparaîtront tes analyses de dossiers, pour les rouvrir plus tard.',
      };
    case 'spotify':
      return {
        kind: 'go',
        title: 'Compte Spotify',
        body: n.profiles > 0
          ? counted(n.profiles, ['profil', 'enregistré'], '— clique une bulle sous Spotify pour basculer.')
          : 'Importe tes likes : ça devient le dictionnaire pour classer aussi tes fichiers locaux.',
      };
    case 'spotifyHistory':
      return {
        kind: 'hint',
        title: 'Historique des imports Spotify',
        body: n.snapshots > 0
          ? counted(n.snapshots, ['import', 'mémorisé'], '— tu peux les rouvrir.')
          : 'Chaque import de likes sera listé ici, par profil.',
      };
    case 'knowledge':
      return {
        kind: 'go',
        title: 'Dictionnaire d’artistes',
        body: 'Liste des artistes et genres appris via Spotify — utilisée aussi pour tes MP3.',
      };
    case 'profile':
      return { kind: 'hint', title: 'Ton profil', body: 'Pseudo, couleur, stats — et un terrain orbital pour t’amuser.' };
    default:
      return homeToast;
  }
}

/**
 * The toast after leaving `from` for `to`: the "still running" hint when the pair of views left
 * behind has jobs running, else the target's own toast.
 */
export function navigationToast(
  from: ViewId,
  to: ViewId,
  jobs: readonly { id: string; label: string }[],
  n: NavCounts,
): ToastInput {
  const family = isLocalView(from) && !isLocalView(to) ? 'local' : isSpotifyView(from) && !isSpotifyView(to) ? 'spotify' : null;
  const running = family ? jobs.filter((j) => j.id.startsWith(family)) : [];
  if (running.length > 0)
    return {
      kind: 'hint',
      title: 'Ça continue en fond',
      body: `${running.map((j) => j.label).join(' · ')}. Reviens quand tu veux — rien n’est annulé.`,
    };
  return viewToast(to, n);
}

/** A job's percent, or null while it is indeterminate. */
export function jobPercent(job: { done?: number; total?: number }): number | null {
  if (job.total === undefined || job.total <= 0 || job.done === undefined) return null;
  return Math.min(100, Math.round((job.done / job.total) * 100));
}

/** A job's title: its label and detail joined, a missing detail left out. */
export const jobTitle = (job: { label: string; detail?: string }): string =>
  job.detail ? `${job.label} — ${job.detail}` : job.label;

const shortDate = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });

/** French short date; empty when the value cannot be formatted. */
export function formatShortDate(value: number | string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '' : shortDate.format(date);
}

/** The last two segments of a root, the root itself when that is empty. */
export function shortRootLabel(root: string): string {
  const label = root.split(/[\\/]+/).filter(Boolean).slice(-2).join(' / ');
  return label || root;
}

/** The genre text of a dictionary artist. */
export function artistGenreText(a: { parent: string; sub: string }): string {
  const parts = [a.parent, a.sub].filter((s) => s);
  return parts.length ? parts.join(' · ') : 'Sans genre';
}

export const paletteLimit = 40;
export const paletteArtistLimit = 12;
