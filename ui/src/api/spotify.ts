// Spotify and the artist dictionary, as the core names them. The core applies these commands to
// its own active Spotify profile: screens call them through the Spotify profiles store, which
// asserts the interface's active profile first.

import { invoke, pageBridge } from '../core/bridge';
import type { CloudSyncResult, Knowledge, KnowledgeSummary, SpotifyStatus } from '../lib/records';

/** Nothing is sent for a blank id (then null). */
export function activateSpotifyProfile(profileId: string): Promise<KnowledgeSummary | null> {
  const id = profileId.trim();
  if (!id) return Promise.resolve(null);
  return invoke<KnowledgeSummary>('activate_spotify_profile', { profileId: id });
}

export const spotifyStatusSummary = () => invoke<SpotifyStatus>('spotify_status_summary');
export const spotifyStatus = () => invoke<SpotifyStatus>('spotify_status');
export const spotifyResumeSession = () => invoke<SpotifyStatus>('spotify_resume_session');
export const spotifyConnect = (clientId: string) => invoke<SpotifyStatus>('spotify_connect', { clientId });
export const spotifySyncLikes = () => invoke<SpotifyStatus>('spotify_sync_likes');
export const spotifyEnrichKnowledge = () => invoke<SpotifyStatus>('spotify_enrich_knowledge');
export const spotifyDisconnect = () => invoke<SpotifyStatus>('spotify_disconnect');
export const knowledgeDump = () => invoke<Knowledge>('knowledge_dump');
export const knowledgeCloudSync = (userId: string) => invoke<CloudSyncResult>('knowledge_cloud_sync', { userId });

/** The artists of one genre folder; [] without a call for a blank folder. */
export function fetchGroupArtists(folder: string): Promise<string[]> {
  const trimmed = folder.trim();
  if (!trimmed) return Promise.resolve([]);
  return invoke<string[]>('knowledge_group_artists', { folder: trimmed });
}

export const spotifyDashboardUrl = 'https://developer.spotify.com/dashboard';

/** Opens the Spotify developer dashboard in the system browser. */
export function openSpotifyDashboard(): Promise<void> {
  const bridge = pageBridge();
  return bridge ? bridge.openUrl(spotifyDashboardUrl) : Promise.resolve();
}
