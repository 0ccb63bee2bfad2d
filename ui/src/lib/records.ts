// Records that cross the command boundary, as the core writes them (camelCase keys). Plain
// shapes: every layer may use them.

export interface DbUser {
  id: string;
  name: string;
  color: string;
  avatarUrl: string | null;
  createdAt: number;
  lastUsedAt: number;
}

export interface Track {
  path: string;
  fileName: string;
  title: string | null;
  artist: string | null;
  album: string | null;
  year: number | null;
  genre: string;
  folder: string;
  durationSecs: number | null;
  bpm: number | null;
  musicalKey: string | null;
  bitrateKbps: number | null;
}

export interface GenreGroup {
  genre: string;
  folder: string;
  tracks: Track[];
}

export interface ScanResult {
  root: string;
  fileCount: number;
  unreadCount: number;
  unknownCount: number;
  lookedUpCount: number;
  sortedPercent: number;
  groups: GenreGroup[];
  /** The folder held more files than a scan reads: only the first ones met are here (scans only). */
  ceilingReached?: boolean;
}

export interface OrganizeTrack {
  path: string;
  folder: string;
  title: string | null;
  artist: string | null;
}

export interface OrganizeResult {
  copied: number;
  moved: number;
  skipped: number;
  errors: string[];
  destination: string;
}

export interface DbGenrePeek {
  genre: string;
  folder: string;
  count: number;
}

export interface DbDetectionEvent {
  at: number;
  percent: number;
  delta: number;
  reason: string;
}

export interface DbLibraryScan {
  id: string;
  userId: string;
  root: string;
  savedAt: number;
  selectedFolder: string | null;
  mode: string;
  fileCount: number;
  unreadCount: number;
  unknownCount: number;
  lookedUpCount: number;
  sortedPercent: number;
  groupCount: number;
  folderCount: number;
  durationSecs: number;
  topGenres: DbGenrePeek[];
  detectionLog: DbDetectionEvent[];
  isActive: boolean;
}

export interface DbSaveScanPayload {
  scan: DbLibraryScan;
  result: ScanResult;
}

export interface DbSpotifyProfile {
  id: string;
  userId: string | null;
  name: string;
  clientId: string;
  createdAt: number;
  lastUsedAt: number;
  displayName: string | null;
  avatarUrl: string | null;
  lastSyncedAt: number | null;
  likedCount: number;
  artistCount: number;
  groupCount: number;
  isActive: boolean;
}

export interface DbImportGenrePeek {
  genre: string;
  folder: string;
  artistCount: number;
  likes: number;
}

export interface DbSpotifyImport {
  id: string;
  userId: string;
  profileId: string;
  profileName: string;
  displayName: string | null;
  avatarUrl: string | null;
  savedAt: number;
  syncedAt: string | null;
  likedCount: number;
  artistCount: number;
  classifiedArtists: number;
  groupCount: number;
  topGenres: DbImportGenrePeek[];
  isActive: boolean;
}

export interface DbFavorite {
  id: string;
  userId: string;
  [field: string]: unknown;
}

export interface DbAccountPreset {
  id: string;
  userId: string;
  [field: string]: unknown;
}

export interface DbCloudLink {
  userId: string;
  accountId: string | null;
  email: string | null;
  apiBaseUrl: string | null;
  lastSyncAt: number | null;
  linkedAt: number | null;
  hasTokens: boolean;
}

export interface CloudLinkInput {
  userId: string;
  accountId?: string | null;
  email?: string | null;
  apiBaseUrl?: string | null;
  accessToken?: string | null;
  refreshToken?: string | null;
  expiresAt?: number | null;
}

export interface LocalAuthStatus {
  userId: string;
  hasPassword: boolean;
}

/** The one-time hand-over of the browser-era data (built by the users store). */
export type LegacyFrontendPayload = Record<string, unknown>;

export interface MigrateLegacyResult {
  migrated: boolean;
  diskImported: boolean;
}

export interface KnowledgeArtist {
  name: string;
  spotifyId: string | null;
  likes: number;
  rawGenres: string[];
  parent: string;
  sub: string;
}

export interface Knowledge {
  version: number;
  syncedAt: string | null;
  displayName: string | null;
  likedCount: number;
  artists: Record<string, KnowledgeArtist>;
}

export interface KnowledgeGroup {
  genre: string;
  folder: string;
  artistCount: number;
  likes: number;
  artists: string[];
}

export interface KnowledgeSummary {
  syncedAt: string | null;
  displayName: string | null;
  likedCount: number;
  artistCount: number;
  classifiedArtists: number;
  groups: KnowledgeGroup[];
}

export interface SpotifyStatus {
  connected: boolean;
  hasStoredAuth: boolean;
  clientId: string | null;
  avatarUrl: string | null;
  knowledge: KnowledgeSummary;
}

export interface CloudSyncResult {
  pushed: number;
  filled: number;
  lastSyncAt: number | null;
  profileId: string | null;
}

/** A stored record as the page keeps it: without its owner and active flag. */
export function pageForm<T extends { userId: unknown; isActive: boolean }>(record: T): Omit<T, 'userId' | 'isActive'> {
  const { userId: _owner, isActive: _active, ...rest } = record;
  return rest;
}
