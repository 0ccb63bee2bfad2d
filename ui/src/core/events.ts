// Typed listeners of the core's four events. db-changed has one shared registration with the
// shell however many views listen; it exists only while someone subscribes.

import type { SpotifySyncPhase } from '../lib/spotifyProgress';
import { listen, pageBridge, type Unlisten } from './bridge';

export interface DbChanged {
  entity: string;
  action: string;
  id: string | null;
}

export interface LocalScanProgress {
  phase: string;
  done: number;
  total: number;
  label: string;
  fileName: string | null;
}

export interface GenreLookupProgress {
  done: number;
  total: number;
  artist: string;
}

export interface SpotifySyncProgress {
  phase: SpotifySyncPhase;
  done: number;
  total: number;
  label: string;
}

type DbChangedCallback = (payload: DbChanged) => void;

const dbSubscribers = new Set<{ callback: DbChangedCallback }>();
let dbUnlisten: Unlisten | null = null;
let dbRegistering = false;

function registerDbChanged() {
  if (dbRegistering || !pageBridge()) return;
  dbRegistering = true;
  listen<DbChanged>('db-changed', (payload) => {
    for (const entry of Array.from(dbSubscribers)) entry.callback(payload);
  }).then(
    (unlisten) => {
      // Everyone left while the registration was on its way.
      if (dbSubscribers.size === 0) {
        unlisten();
        dbRegistering = false;
      } else {
        dbUnlisten = unlisten;
      }
    },
    () => {
      dbRegistering = false;
    },
  );
}

/** Subscribes to db-changed; the unsubscribe function is returned at once. */
export function onDbChanged(callback: DbChangedCallback): () => void {
  const entry = { callback };
  dbSubscribers.add(entry);
  registerDbChanged();
  return () => {
    dbSubscribers.delete(entry);
    if (dbSubscribers.size === 0 && dbUnlisten) {
      dbUnlisten();
      dbUnlisten = null;
      dbRegistering = false;
    }
  };
}

export const onLocalScanProgress = (callback: (payload: LocalScanProgress) => void): Promise<Unlisten> =>
  listen('local-scan-progress', callback);

export const onGenreLookupProgress = (callback: (payload: GenreLookupProgress) => void): Promise<Unlisten> =>
  listen('genre-lookup-progress', callback);

export const onSpotifySyncProgress = (callback: (payload: SpotifySyncProgress) => void): Promise<Unlisten> =>
  listen('spotify-sync-progress', callback);
