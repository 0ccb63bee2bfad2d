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
let pending: { profileId: string | null; dump: Promise<Knowledge> } | null = null;
// Counts the loads started and the invalidations: a load keeps its answer only while it is the last.
let loadsAndInvalidations = 0;

export function loadKnowledge(force = false): Promise<Knowledge> {
  if (!isDesktop) return Promise.resolve(emptyKnowledge());
  const profileId = activeSpotifyProfile()?.id ?? null;
  if (!force && entry && entry.profileId === profileId && Date.now() - entry.at < knowledgeLifetimeMs)
    return Promise.resolve(entry.dump);
  if (!force && pending && pending.profileId === profileId) return pending.dump;
  const dump = fetchDump(profileId, ++loadsAndInvalidations);
  pending = { profileId, dump };
  return dump;
}

async function fetchDump(profileId: string | null, turn: number): Promise<Knowledge> {
  try {
    await activateCurrentProfile();
    const dump = await spotify.knowledgeDump();
    if (turn === loadsAndInvalidations) entry = { profileId, dump, at: Date.now() };
    return dump;
  } finally {
    if (turn === loadsAndInvalidations) pending = null;
  }
}

/** Forgets the kept dump and any on its way: the next load asks the core again. */
export function invalidateKnowledge(): void {
  entry = null;
  pending = null;
  loadsAndInvalidations++;
}

/** Syncs the profile that is active in the core; asserts none first. */
export async function syncKnowledgeCloud(userId: string): Promise<CloudSyncResult> {
  if (!isDesktop) throw cloudSyncOutsideApp;
  const result = await spotify.knowledgeCloudSync(userId);
  invalidateKnowledge();
  return result;
}
