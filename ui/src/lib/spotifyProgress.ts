// The numbers and texts of the Spotify progress panel: the overall share of an import or an
// enrichment from the core's progress payloads, the eased value shown, the remaining time, the
// enrichment steps and the tips of each phase.

export type ProgressMode = 'sync' | 'enrich';

/**
 * The phases the core's progress event names, in the order the work meets them. Must match the
 * phases that src/spotify_api/sync_progress.hpp lists for `SpotifySyncProgress`.
 */
export const spotifySyncPhases = ['likes', 'artists', 'enrich', 'related', 'catalog', 'musicbrainz', 'done'] as const;
export type SpotifySyncPhase = (typeof spotifySyncPhases)[number];

export interface SyncProgress {
  phase: SpotifySyncPhase;
  done: number;
  total: number;
  label: string;
}

/** Where each enrichment phase starts in the whole, and how much of it it covers. */
export const phaseWeights: Record<Exclude<SpotifySyncPhase, 'likes'>, { start: number; weight: number }> = {
  enrich: { start: 0, weight: 0.02 },
  artists: { start: 0.02, weight: 0.38 },
  related: { start: 0.4, weight: 0.28 },
  catalog: { start: 0.68, weight: 0.18 },
  musicbrainz: { start: 0.86, weight: 0.14 },
  done: { start: 1, weight: 0 },
};

export const enrichSteps = [
  { phase: 'artists', label: '1 · Fiches Spotify' },
  { phase: 'related', label: '2 · Artistes proches' },
  { phase: 'catalog', label: '3 · Catalogues' },
  { phase: 'musicbrainz', label: '4 · MusicBrainz' },
] as const;

export const spotifyTips: Record<string, readonly string[]> = {
  sync: [
    'On ouvre ta bibliothèque likée, page après page…',
    'Chaque like nourrit le dictionnaire d’artistes.',
    'Aucun fichier sur ton PC n’est touché pour l’instant.',
    'Plus tu as de likes, plus la première passe est longue — c’est normal.',
    'Ensuite on pourra compléter les genres manquants automatiquement.',
    'Tu peux changer d’écran : l’import continue en fond.',
    'On ne lit que ce que Spotify expose à l’app — rien n’est modifié sur ton compte.',
    'Les doublons d’artistes sont fusionnés au fil de l’eau.',
  ],
  enrich: [
    'Lecture seule : ton compte Spotify n’est pas modifié.',
    'Quatre étapes : Spotify → liés+dico → iTunes/Deezer → MusicBrainz.',
    'Tu peux changer de page : le complément continue en fond.',
    'Un artiste classé = tous ses likes rangés d’un coup.',
    'Laisse tourner — plusieurs milliers d’artistes, ça prend du temps.',
    // No "Windows" folders on this system: the folders are just the person's own.
    'Rien n’est écrit dans tes dossiers pendant cette étape.',
  ],
  artists: [
    'Spotify bride les apps développeur : on interroge artiste par artiste.',
    'Le lot groupé a souvent échoué — bascule en mode unitaire, plus fiable.',
    'Chaque fiche ramène le nom officiel et, parfois, les genres bruts.',
    'Beaucoup d’artistes ont une liste de genres vide côté API — on rattrape après.',
    'La file avance même si le pourcentage reste bas au début.',
    'Pas d’écriture locale : on remplit seulement le dictionnaire en mémoire.',
    'Si Spotify throttle, on ralentit automatiquement — patience.',
    'Les artistes déjà classés sont ignorés pour gagner du temps.',
    'Objectif de cette étape : récupérer ce que Spotify veut bien donner.',
    'Ensuite on croisera avec les artistes proches pour combler les trous.',
  ],
  related: [
    'Quand la fiche est vide, on regarde les artistes liés pour voter un style.',
    'Plusieurs voisins du même genre = signal plus fiable.',
    'Toujours en lecture seule — Spotify n’est pas modifié.',
    'Cette passe sauve souvent les dumps YouTube / mixtapes sans tags.',
    'On ne force rien : si le signal est trop faible, on passe au catalogue.',
    'Les liens Spotify ressemblent à une carte de goûts — on s’en sert.',
    'Progression visible artiste après artiste.',
  ],
  catalog: [
    'Dernière passe catalogue : iTunes et Deezer pour les artistes encore flous.',
    'Les catalogues publics comblent ce que l’API Spotify laisse vide.',
    'On demande le genre principal, puis on le mappe vers un dossier Tunegrove.',
    'Les échecs sont mémorisés pour ne pas reposer la même question en boucle.',
    'Ensuite MusicBrainz pour les plus likés encore « À classer ».',
    'Lecture réseau uniquement : tes MP3 restent où ils sont.',
  ],
  musicbrainz: [
    'MusicBrainz : tags communautaires, ~1 artiste / seconde (politesse serveur).',
    'On priorise les artistes que tu like le plus.',
    'Pas besoin de rester sur cet écran — ça continue en fond.',
    'Après ça, actualise Mes fichiers puis « Deviner les genres ».',
  ],
  done: ['Dictionnaire enregistré sur ton PC.', 'Tu peux maintenant actualiser l’analyse de Mes fichiers.'],
};

export const tipRotationMs = 2800;
export const headlineTypeMs = 12;
export const slowAnswerMs = 8000;
export const sampleWindowMs = 45_000;
export const slowAnswerText =
  'Spotify répond lentement — l’horloge tourne, la file est en cours. Première avance visible dès qu’une fiche revient.';

/** The tip list that goes with a mode and phase. */
export function tipSet(mode: ProgressMode, phase: SpotifySyncPhase | undefined): string {
  if (mode === 'sync') return 'sync';
  const p = phase ?? 'enrich';
  return p in spotifyTips ? p : 'enrich';
}

const oneDecimal = (n: number) => Math.round(n * 1000) / 10;

/**
 * An import reads the likes in the first half of its whole; the sorting of the artists and the
 * enrichment it ends in fill the second half with the enrichment's own weights, so a figure read
 * from the import never starts over when those phases begin.
 */
const likesShare = 0.5;

/** The overall share of the job in percent (one decimal), or null without a usable total. */
export function overallPercent(mode: ProgressMode, progress: SyncProgress | null | undefined): number | null {
  if (!progress || !(progress.total > 0)) return null;
  const ratio = Math.min(1, Math.max(0, progress.done / progress.total));
  if (mode === 'sync' && progress.phase === 'likes') return oneDecimal(ratio * likesShare);
  const { start, weight } = progress.phase === 'likes' ? phaseWeights.artists : phaseWeights[progress.phase];
  const share = start + ratio * weight;
  return Math.min(100, oneDecimal(mode === 'sync' ? likesShare + share * (1 - likesShare) : share));
}

/**
 * The figure shown for a running job: the highest share seen since the job started, so it never
 * goes down (a phase that comes back, a lookup event between two steps); null until one is known.
 */
export const heldPercent = (held: number | null, next: number | null): number | null =>
  next === null ? held : held === null ? next : Math.max(held, next);

/** One animation frame of the shown value toward the target: quick upward, slow downward. */
export function easeToward(shown: number, target: number): number {
  const d = target - shown;
  if (Math.abs(d) < 0.15) return target;
  const next = d > 0 ? shown + Math.max(0.35, 0.12 * d) : shown + 0.04 * d;
  return Math.min(100, Math.max(0, next));
}

export interface ProgressSample {
  t: number;
  overall: number;
}

/** The samples once `overall` is seen at `now`: those of the last 45 s are kept. */
export const addSample = (samples: readonly ProgressSample[], now: number, overall: number): ProgressSample[] =>
  [...samples, { t: now, overall }].filter((s) => now - s.t <= sampleWindowMs);

/** "42s", "1 min 05s". */
export function formatElapsed(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')}s`;
}

/**
 * The time left from the pace of the recent samples (oldest first), damped by 0.55 since the
 * later phases move faster; null while there is too little to go on.
 */
export function remainingTime(
  target: number | null,
  samples: readonly ProgressSample[],
  startedAt: number,
  now: number,
): string | null {
  if (target === null || target >= 99.5 || now - startedAt < 6000 || samples.length < 2) return null;
  const last = samples[samples.length - 1]!;
  const ref = samples.find((s) => last.t - s.t >= 12_000) ?? samples[0]!;
  const span = (last.t - ref.t) / 1000;
  const gain = last.overall - ref.overall;
  if (span < 4 || gain <= 0.2) return null;
  const seconds = Math.ceil(((100 - last.overall) / (gain / span)) * 0.55);
  if (!Number.isFinite(seconds) || seconds < 0) return null;
  return formatElapsed(Math.min(seconds, 3600));
}

export type StepState = 'done' | 'active' | 'todo';

export function stepState(step: SpotifySyncPhase, phase: SpotifySyncPhase | undefined): StepState {
  if (phase === 'done') return 'done';
  const current = !phase || phase === 'enrich' ? 'artists' : phase;
  const order: readonly SpotifySyncPhase[] = enrichSteps.map((s) => s.phase);
  const at = order.indexOf(current);
  const mine = order.indexOf(step);
  if (at < 0 || mine < 0) return 'todo';
  return mine < at ? 'done' : mine === at ? 'active' : 'todo';
}

export interface ProgressCopy {
  eyebrow: string;
  title: string;
  subtitle: string;
  headline: string;
  hint: string;
}

const syncCopy: ProgressCopy = {
  eyebrow: 'Import Spotify',
  title: 'Import de tes titres likés',
  subtitle: 'On construit le dictionnaire d’artistes à partir de ton compte.',
  headline: 'Lecture de ta bibliothèque likée…',
  hint: 'Patience — un gros compte = plus de pages à charger.',
};

const enrichCopies: Partial<Record<SpotifySyncPhase, ProgressCopy>> = {
  related: {
    eyebrow: 'Complément · étape 2/4',
    title: 'Artistes proches + ton dico',
    subtitle:
      'Spotify ne donne plus les genres : on regarde les artistes liés, et on propage les dossiers déjà classés dans ton dictionnaire.',
    headline: 'Croisement réseau + dico local…',
    hint: 'Lecture seule — rien n’est modifié sur ton compte.',
  },
  catalog: {
    eyebrow: 'Complément · étape 3/4',
    title: 'Catalogues publics',
    subtitle: 'Passe iTunes / Deezer pour les artistes encore sans dossier.',
    headline: 'Recherche dans les catalogues…',
    hint: 'Ensuite MusicBrainz pour le reste prioritaire.',
  },
  musicbrainz: {
    eyebrow: 'Complément · étape 4/4',
    title: 'MusicBrainz',
    subtitle: 'Tags communautaires MusicBrainz — lent (~1 artiste/s) mais utile quand Spotify est vide.',
    headline: 'Tags MusicBrainz…',
    hint: 'Priorité aux artistes les plus likés encore « À classer ».',
  },
  done: {
    eyebrow: 'Complément terminé',
    title: 'Dictionnaire à jour',
    subtitle: 'On enregistre le résultat sur ton PC.',
    headline: 'Enregistrement local…',
    hint: 'Encore une seconde.',
  },
  artists: {
    eyebrow: 'Complément · étape 1/4',
    title: 'Fiches artistes Spotify',
    subtitle:
      'On demande les fiches Spotify. Attention : le champ genres est souvent vide depuis 2025 — ce n’est pas un bug Tunegrove.',
    headline: 'Interrogation des fiches artistes…',
    hint: 'Laisse tourner — la première avance peut prendre une minute.',
  },
};

export function progressCopy(mode: ProgressMode, progress: SyncProgress | null | undefined): ProgressCopy {
  if (mode === 'sync') return syncCopy;
  const phase = progress?.phase;
  return (phase && phase !== 'artists' ? enrichCopies[phase] : undefined) ?? enrichCopies.artists!;
}

/** The three log lines at a tip index: the two before it and itself, wrapping. */
export function logTips(tips: readonly string[], index: number): string[] {
  const n = tips.length;
  if (n === 0) return [];
  const at = ((index % n) + n) % n;
  return [-2, -1, 0].map((k) => tips[(((at + k) % n) + n) % n]!);
}

/** "{done} / {total} · {hint}" with French digit grouping, or the hint alone without a total. */
export function progressDetail(progress: SyncProgress | null | undefined, hint: string): string {
  if (!progress || !(progress.total > 0)) return hint;
  const fr = (n: number) => n.toLocaleString('fr-FR');
  return `${fr(progress.done)} / ${fr(progress.total)} · ${hint}`;
}
