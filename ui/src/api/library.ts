// The local library. Every path passes the interface's guard first: a refused path rejects at
// once and nothing is sent.

import { invoke, invokeInSlices } from '../core/bridge';
import { arrayPieces, objectPieces } from '../lib/jsonPieces';
import { isPathAllowed, pathRefused } from '../lib/paths';
import type { OrganizeResult, OrganizeTrack, ScanResult, Track } from '../lib/records';

function guarded<T>(paths: string[], send: () => Promise<T>): Promise<T> {
  return paths.every(isPathAllowed) ? send() : Promise.reject(pathRefused);
}

export const ensureLibraryAccess = (root: string) =>
  guarded([root], () => invoke<null>('ensure_library_access', { root }));

export const scanLocalLibrary = (root: string) =>
  guarded([root], () => invoke<ScanResult>('scan_local_library', { root }));

// The track lists below may hold a whole library: their text is written in slices.
export const enrichLocalGenres = (root: string, tracks: Track[]) =>
  guarded([root], () => invokeInSlices<ScanResult>('enrich_local_genres', objectPieces({ root }, 'tracks', arrayPieces(tracks))));

export interface OrganizeRequest {
  root: string;
  destination: string;
  mode: 'copy' | 'move';
  renameMode?: string;
  tracks: OrganizeTrack[];
}

export const organizeLocalLibrary = ({ root, destination, mode, renameMode, tracks }: OrganizeRequest) =>
  guarded([root, destination], () =>
    invokeInSlices<OrganizeResult>(
      'organize_local_library',
      objectPieces({ root, destination, mode, renameMode: renameMode ?? 'artistTitle' }, 'tracks', arrayPieces(tracks)),
    ),
  );

/** A data URL of the track's picture; null without a call for an empty path or one with NUL. */
export function loadTrackCover(path: string): Promise<string | null> {
  if (!path || path.includes('\0')) return Promise.resolve(null);
  return guarded([path], () => invoke<string | null>('load_track_cover', { path }));
}
