// The last dictionary dump of the active Spotify profile, kept 90 s so that the palette and the
// dictionary screen do not ask the core on every opening.

import { isDesktop } from '../core/bridge';
import * as spotify from '../api/spotify';
import type { CloudSyncResult, Knowledge } from '../lib/records';
import { activateCurrentProfile, activeSpotifyProfile } from './spotifyProfiles';

export const knowledgeLifetimeMs = 90_000;
export const cloudSyncOutsideApp = 'Sync knowledge disponible uniquement dans l’app.';

export const emptyKnowledge = (): Knowledge => ({
  version: 1,
  syncedAt: null,
  displayName: null,
  likedCount: 0,
  artists: {},
});

let entry: { profileId: string | null; dump: Knowledge; at: number } | null = null;

export async function loadKnowledge(force = false): Promise<Knowledge> {
  if (!isDesktop) return emptyKnowledge();
  const profileId = activeSpotifyProfile()?.id ?? null;
  if (!force && entry && entry.profileId === profileId && Date.now() - entry.at < knowledgeLifetimeMs) return entry.dump;
  await activateCurrentProfile();
  const dump = await spotify.knowledgeDump();
  entry = { profileId, dump, at: Date.now() };
  return dump;
}

export function invalidateKnowledge(): void {
  entry = null;
}

/** Syncs the profile that is active in the core; asserts none first. */
export async function syncKnowledgeCloud(userId: string): Promise<CloudSyncResult> {
  if (!isDesktop) throw cloudSyncOutsideApp;
  const result = await spotify.knowledgeCloudSync(userId);
  invalidateKnowledge();
  return result;
}
