// A dictionary artist and a stored Spotify profile with plain defaults, for tables and screens.
import { normalizeProfile, type SpotifyProfile } from '../lib/profiles';
import type { DbSpotifyProfile, KnowledgeArtist } from '../lib/records';

export const knowledgeArtist = (name: string, parent = '', sub = '', likes = 1, fields: Partial<KnowledgeArtist> = {}): KnowledgeArtist => ({
  name,
  spotifyId: null,
  likes,
  rawGenres: [],
  parent,
  sub,
  ...fields,
});

/** A profile as the page holds it, every time at 1 ms. */
export const pageProfile = (id: string, fields: Partial<SpotifyProfile> = {}): SpotifyProfile =>
  normalizeProfile({ id, name: id, createdAt: 1, lastUsedAt: 1, ...fields }, 1);

/** The same as the core lists it for the user "u_1". */
export const storedProfile = (id: string, name: string, fields: Partial<DbSpotifyProfile> = {}): DbSpotifyProfile => ({
  ...pageProfile(id, { name, clientId: `client-${id}` }),
  userId: 'u_1',
  isActive: false,
  ...fields,
});
