// Rules of the Spotify history and of the rail's profile stack.

import type { ImportSnapshot } from './histories';
import type { SpotifyProfile } from './profiles';

/** The snapshots of one profile, or all of them for an empty filter. */
export const snapshotsShown = (imports: ImportSnapshot[], profileId: string): ImportSnapshot[] =>
  profileId ? imports.filter((s) => s.profileId === profileId) : imports;

/** Share of the snapshot's artists that have a genre, 0 to 100. */
export function classifiedPercent(s: Pick<ImportSnapshot, 'classifiedArtists' | 'artistCount'>): number {
  if (!(s.artistCount > 0)) return 0;
  return Math.min(100, Math.round((s.classifiedArtists * 100) / s.artistCount));
}

/** The rail's sequence: last synced first (never synced counts 0), then last used; the active one leads. */
export function railProfileOrder(profiles: SpotifyProfile[], activeId: string | null): SpotifyProfile[] {
  const sorted = [...profiles].sort(
    (a, b) => (b.lastSyncedAt ?? 0) - (a.lastSyncedAt ?? 0) || (b.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0),
  );
  const active = sorted.findIndex((p) => p.id === activeId);
  if (active > 0) sorted.unshift(...sorted.splice(active, 1));
  return sorted;
}

/** The name a bubble and a menu entry show. */
export const bubbleName = (p: Pick<SpotifyProfile, 'displayName' | 'name'>): string =>
  (p.displayName?.trim() || p.name?.trim() || '?').trim();

export const railMenuWidth = 220;

/** Where the menu opens beside its button, kept inside the window. */
export function railMenuPosition(button: { top: number; right: number }, windowWidth: number): { top: number; left: number } {
  return { top: button.top, left: Math.min(windowWidth - railMenuWidth - 12, Math.max(8, button.right + 10)) };
}

export function railFaceLabel(name: string, count: number, open: boolean): string {
  if (open) return 'Réduire les profils';
  return count > 1 ? `${name} — cliquer pour voir / changer de profil` : `${name} — chaque profil a sa session et son dictionnaire`;
}
