// The current user's Spotify profiles and the interface's choice of the active one. The core
// applies Spotify and dictionary commands to its own active profile, so every such call here
// asserts the interface's choice first; a failed assertion sends nothing.

import * as collections from '../api/collections';
import * as spotify from '../api/spotify';
import { underscoreId } from '../lib/ids';
import {
  clientIdKey,
  dedupeProfilesByClientId,
  normalizeProfile,
  profilesByRecency as byRecency,
  profilesToStore,
  type SpotifyProfile,
} from '../lib/profiles';
import type { SpotifyStatus } from '../lib/records';
import { currentUserScope } from './userScope';

let activeId: string | null = null;
let profiles: SpotifyProfile[] = [];

const ignore = () => {};

/** Replaces the state, and writes to the core only the profiles the change touched. */
function storeProfileState(next: SpotifyProfile[], nextActive: string | null) {
  const written = profilesToStore(profiles, activeId, next, nextActive);
  profiles = next;
  activeId = nextActive;
  const userId = currentUserScope();
  if (!userId) return;
  for (const p of written)
    collections
      .upsertSpotifyProfile({
        ...p,
        userId,
        displayName: p.displayName ?? null,
        avatarUrl: p.avatarUrl ?? null,
        lastSyncedAt: p.lastSyncedAt ?? null,
        likedCount: p.likedCount ?? 0,
        artistCount: p.artistCount ?? 0,
        groupCount: p.groupCount ?? 0,
        isActive: p.id === activeId,
      })
      .catch(ignore);
}

export const listSpotifyProfiles = (): SpotifyProfile[] => profiles;
export const profilesByRecency = (): SpotifyProfile[] => byRecency(profiles);
export const activeSpotifyProfile = (): SpotifyProfile | null => profiles.find((p) => p.id === activeId) ?? null;
export const activeClientId = (): string => activeSpotifyProfile()?.clientId ?? '';

export function selectSpotifyProfile(id: string): SpotifyProfile | null {
  if (!profiles.some((p) => p.id === id)) return null;
  storeProfileState(
    profiles.map((p) => (p.id === id ? { ...p, lastUsedAt: Date.now() } : p)),
    id,
  );
  const userId = currentUserScope();
  if (userId) collections.setActiveSpotifyProfile(userId, id).catch(ignore);
  return activeSpotifyProfile();
}

export function saveProfileByClientId(
  name: string,
  clientId: string,
  extra: Partial<Omit<SpotifyProfile, 'id'>> = {},
): SpotifyProfile {
  const cleanName = name.trim() || 'Profil Spotify';
  const cleanClient = clientId.trim();
  const now = Date.now();
  const same = profiles.find((p) => clientIdKey(p.clientId) === clientIdKey(cleanClient));
  if (same) {
    const updated = { ...same, name: cleanName, clientId: cleanClient, lastUsedAt: now, ...extra };
    storeProfileState(profiles.map((p) => (p === same ? updated : p)), updated.id);
    return updated;
  }
  const created = normalizeProfile(
    { id: underscoreId('p', now), name: cleanName, clientId: cleanClient, createdAt: now, lastUsedAt: now, ...extra },
    now,
  );
  storeProfileState([...profiles, created], created.id);
  return created;
}

/**
 * The profile the connect form saves into, made active. The selected profile takes the form's
 * name and client id; with none selected ("Nouveau / libre") the form names another account, so
 * no saved profile is rewritten: a saved profile of that client id is taken as it is, else a new
 * profile is made.
 */
export function saveFormProfile(selectedId: string, name: string, clientId: string): SpotifyProfile {
  const selected = profiles.find((p) => p.id === selectedId);
  if (selected)
    return updateSpotifyProfile(selected.id, { name: name.trim() || 'Profil Spotify', clientId: clientId.trim() })!;
  const sameApp = profiles.find((p) => clientIdKey(p.clientId) === clientIdKey(clientId));
  if (sameApp) return selectSpotifyProfile(sameApp.id)!;
  return saveProfileByClientId(name, clientId);
}

export function updateSpotifyProfile(id: string, fields: Partial<Omit<SpotifyProfile, 'id'>>): SpotifyProfile | null {
  const old = profiles.find((p) => p.id === id);
  if (!old) return null;
  const updated = { ...old, ...fields, lastUsedAt: Date.now() };
  storeProfileState(profiles.map((p) => (p === old ? updated : p)), id);
  return updated;
}

export function deleteSpotifyProfile(id: string): void {
  const next = profiles.filter((p) => p.id !== id);
  const nextActive = activeId === id ? (next[0]?.id ?? null) : activeId;
  storeProfileState(next, nextActive);
  collections.deleteStoredSpotifyProfile(id).catch(ignore);
}

/** The active profile takes the client id; the same one again changes nothing. */
export function setActiveClientId(clientId: string): void {
  const active = activeSpotifyProfile();
  if (!active || active.clientId === clientId.trim()) return;
  updateSpotifyProfile(active.id, { clientId: clientId.trim() });
}

export function resetSpotifyProfiles(): void {
  activeId = null;
  profiles = [];
}

export async function loadProfilesFromDb(): Promise<void> {
  const userId = currentUserScope();
  if (!userId) {
    resetSpotifyProfiles();
    return;
  }
  try {
    const stored = await collections.listSpotifyProfiles(userId);
    const kept = dedupeProfilesByClientId(stored.map((record) => normalizeProfile(record)));
    const flagged = stored.find((record) => record.isActive);
    profiles = kept;
    activeId = flagged && kept.some((p) => p.id === flagged.id) ? flagged.id : (kept[0]?.id ?? null);
  } catch {
    // The state stays as it was.
  }
}

// ---------------------------------------------------------------- calls that assert the profile first

export async function activateCurrentProfile(): Promise<void> {
  const active = activeSpotifyProfile();
  if (active) await spotify.activateSpotifyProfile(active.id);
}

const afterActivation =
  <A extends unknown[], T>(call: (...args: A) => Promise<T>) =>
  async (...args: A): Promise<T> => {
    await activateCurrentProfile();
    return call(...args);
  };

export const fetchSpotifyStatusSummary = afterActivation(spotify.spotifyStatusSummary);
export const fetchSpotifyStatus = afterActivation(spotify.spotifyStatus);
export const resumeSpotifySession = afterActivation(spotify.spotifyResumeSession);
export const syncSpotifyLikes = afterActivation(spotify.spotifySyncLikes);
export const enrichKnowledge = afterActivation(spotify.spotifyEnrichKnowledge);
export const disconnectSpotify = afterActivation(spotify.spotifyDisconnect);
export const activateSpotifyProfile = spotify.activateSpotifyProfile;
export const fetchGroupArtists = spotify.fetchGroupArtists;

/** The typed client id goes into the active profile first, then the activation, then the sign-in. */
export async function connectSpotify(clientId: string): Promise<SpotifyStatus> {
  setActiveClientId(clientId);
  await activateCurrentProfile();
  return spotify.spotifyConnect(clientId);
}

/**
 * The Spotify screen's start: the quick summary at once, then the full status, then a resume.
 * The three reads of one load go out under one assertion of the profile.
 */
export async function loadSpotifyStatus(show: (status: SpotifyStatus) => void): Promise<SpotifyStatus> {
  await activateCurrentProfile();
  show(await spotify.spotifyStatusSummary());
  let status = await spotify.spotifyStatus();
  if (!status.connected) {
    try {
      status = await spotify.spotifyResumeSession();
      show(status);
    } catch {
      // Not resumable: the status stays as it was.
    }
  }
  return status;
}
