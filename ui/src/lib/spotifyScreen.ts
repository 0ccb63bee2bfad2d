// Rules of the Spotify screen: the client-id check, the short forms it shows, the coverage and
// the filter of the genre folders (the sync time's form is the dictionary's, `formatSyncedAt`).

import type { KnowledgeGroup, KnowledgeSummary, SpotifyStatus } from './records';
import type { SyncProgress } from './spotifyProgress';

/** A Spotify application client id: 16 to 64 hexadecimal digits once trimmed. */
export const isValidClientId = (text: string): boolean => /^[0-9a-fA-F]{16,64}$/.test(text.trim());

/** "abcd…wxyz" for a long id; a short one as it is. */
export function shortClientId(id: string): string {
  const trimmed = id.trim();
  return trimmed.length <= 10 ? trimmed : `${trimmed.slice(0, 4)}…${trimmed.slice(-4)}`;
}

/** The share of the dictionary's artists that have a genre, in whole percent. */
export const coverageOf = (k: Pick<KnowledgeSummary, 'classifiedArtists' | 'artistCount'>): number =>
  k.artistCount > 0 ? Math.round((k.classifiedArtists * 100) / k.artistCount) : 0;

/** The folders whose genre, folder or one of whose artists holds the filter (any case). */
export function filterGroups(groups: readonly KnowledgeGroup[], filter: string): KnowledgeGroup[] {
  const needle = filter.trim().toLowerCase();
  if (!needle) return [...groups];
  return groups.filter(
    (g) =>
      g.genre.toLowerCase().includes(needle) ||
      g.folder.toLowerCase().includes(needle) ||
      g.artists.some((a) => a.toLowerCase().includes(needle)),
  );
}

/** A dictionary with something in it: likes or artists. */
export const holdsDictionary = (k: Pick<KnowledgeSummary, 'likedCount' | 'artistCount'> | null | undefined): boolean =>
  (k?.likedCount ?? 0) > 0 || (k?.artistCount ?? 0) > 0;

/**
 * What the connect panel says of the selected profile, from its own status (none when the status
 * shown is another profile's, or under "Nouveau / libre") and its stored figures: a known account
 * (stored sign-in or likes) and the likes it names, and whether the main button reconnects.
 */
export function connectPanelOf(own: SpotifyStatus | null, profile: { likedCount: number } | null) {
  const likes = own?.knowledge.likedCount || profile?.likedCount || 0;
  const storedAuth = !!own?.hasStoredAuth;
  return { knownAccount: storedAuth || likes > 0, likes, reconnect: storedAuth || (profile?.likedCount ?? 0) > 0 };
}

/** The session-storage key that marks a picture already offered to a user. */
export const avatarOfferKey = (userId: string, url: string) => `tunegrove.avatarOffer.v1:${userId}:${url}`;

/** A public-catalogue lookup of the enrichment, as a progress payload of its catalogue step. */
export function catalogProgress(lookup: { done: number; total: number; artist: string }): SyncProgress {
  const total = Math.max(1, lookup.total);
  return {
    phase: 'catalog',
    done: lookup.done,
    total,
    label: lookup.artist ? `Catalogues publics — ${lookup.artist}` : `Catalogues publics… ${lookup.done}/${total}`,
  };
}
