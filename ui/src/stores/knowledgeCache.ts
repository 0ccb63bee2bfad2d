// The last dictionary dump of the active Spotify profile, kept 90 s so that the palette and the
// dictionary screen do not ask the core on every opening. Loads of one profile made while its dump
// is on its way share that one answer: a profile switch asks from two places at once.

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
type PendingLoad = { profileId: string | null; dump: Promise<Knowledge> };
let pending: PendingLoad | null = null;

export function loadKnowledge(force = false): Promise<Knowledge> {
  if (!isDesktop) return Promise.resolve(emptyKnowledge());
  const profileId = activeSpotifyProfile()?.id ?? null;
  if (!force && entry && entry.profileId === profileId && Date.now() - entry.at < knowledgeLifetimeMs)
    return Promise.resolve(entry.dump);
  if (!force && pending && pending.profileId === profileId) return pending.dump;
  const load: PendingLoad = { profileId, dump: Promise.resolve(emptyKnowledge()) };
  load.dump = fetchDump(load);
  pending = load;
  return load.dump;
}

// Only the newest load keeps its answer: one started before an invalidation may be stale.
async function fetchDump(load: PendingLoad): Promise<Knowledge> {
  try {
    await activateCurrentProfile();
    const dump = await spotify.knowledgeDump();
    if (pending === load) entry = { profileId: load.profileId, dump, at: Date.now() };
    return dump;
  } finally {
    if (pending === load) pending = null;
  }
}

/** Forgets the kept dump and any on its way: the next load asks the core again. */
export function invalidateKnowledge(): void {
  entry = null;
  pending = null;
}

/** Syncs the profile that is active in the core; asserts none first. */
export async function syncKnowledgeCloud(userId: string): Promise<CloudSyncResult> {
  if (!isDesktop) throw cloudSyncOutsideApp;
  const result = await spotify.knowledgeCloudSync(userId);
  invalidateKnowledge();
  return result;
}
