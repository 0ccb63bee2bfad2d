// Stored collections: analyses, Spotify profiles and imports, favourites, presets, cloud link.

import { callDb, invokeInSlices } from '../core/bridge';
import { savedScanPieces } from '../lib/histories';
import type {
  CloudLinkInput,
  DbAccountPreset,
  DbCloudLink,
  DbFavorite,
  DbLibraryScan,
  DbSaveScanPayload,
  DbSpotifyImport,
  DbSpotifyProfile,
  ScanResult,
} from '../lib/records';

export const listScans = (userId: string) => callDb<DbLibraryScan[]>('db_list_scans', { userId });
export const fetchScan = (scanId: string) => callDb<ScanResult | null>('db_get_scan', { scanId });
/** A whole analysis (up to tens of megabytes of text) is written in slices before it is sent. */
export const saveScan = (payload: DbSaveScanPayload) => invokeInSlices<DbLibraryScan>('db_save_scan', savedScanPieces(payload));
export const setActiveScan = (userId: string, scanId: string) =>
  callDb<null>('db_set_active_scan', { userId, scanId });
export const deleteScan = (scanId: string) => callDb<null>('db_delete_scan', { scanId });

export const listSpotifyProfiles = (userId: string) =>
  callDb<DbSpotifyProfile[]>('db_list_spotify_profiles', { userId });
export const upsertSpotifyProfile = (profile: DbSpotifyProfile) =>
  callDb<DbSpotifyProfile>('db_upsert_spotify_profile', { profile });
export const deleteStoredSpotifyProfile = (profileId: string) =>
  callDb<null>('db_delete_spotify_profile', { profileId });
export const setActiveSpotifyProfile = (userId: string, profileId: string) =>
  callDb<null>('db_set_active_spotify_profile', { userId, profileId });

export const listSpotifyImports = (userId: string) => callDb<DbSpotifyImport[]>('db_list_spotify_imports', { userId });
export const upsertSpotifyImport = (record: DbSpotifyImport) =>
  callDb<DbSpotifyImport>('db_upsert_spotify_import', { import: record });
export const setActiveSpotifyImport = (userId: string, importId: string) =>
  callDb<null>('db_set_active_spotify_import', { userId, importId });

export const listFavorites = (userId: string) => callDb<DbFavorite[]>('db_list_favorites', { userId });
export const deleteFavorite = (favoriteId: string) => callDb<null>('db_delete_favorite', { favoriteId });

export const listAccountPresets = (userId: string) => callDb<DbAccountPreset[]>('db_list_account_presets', { userId });
export const upsertAccountPreset = (preset: DbAccountPreset) =>
  callDb<DbAccountPreset>('db_upsert_account_preset', { preset });
export const deleteAccountPreset = (presetId: string) => callDb<null>('db_delete_account_preset', { presetId });

export const fetchCloudLink = (userId: string) => callDb<DbCloudLink | null>('db_get_cloud_link', { userId });
export const storeCloudLink = (link: CloudLinkInput) =>
  callDb<DbCloudLink>('db_set_cloud_link', {
    userId: link.userId,
    accountId: link.accountId ?? null,
    email: link.email ?? null,
    apiBaseUrl: link.apiBaseUrl ?? null,
    accessToken: link.accessToken ?? null,
    refreshToken: link.refreshToken ?? null,
    expiresAt: link.expiresAt ?? null,
  });
export const clearCloudLink = (userId: string) => callDb<null>('db_clear_cloud_link', { userId });
