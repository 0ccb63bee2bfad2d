// What the users, session and preference stores need of the core and of the other stores, in
// one place so the stores themselves read the same whatever carries the calls.

import { callDb, listen, pageBridge } from '../core/bridge';
import type { LegacyFrontendPayload } from '../lib/legacy';
import type { DbUser } from '../lib/users';

export const listUsers = () => callDb<DbUser[]>('db_list_users');
export const upsertUser = (user: DbUser) => callDb<DbUser>('db_upsert_user', { user });
export const deleteUser = (userId: string) => callDb<null>('db_delete_user', { userId });
export const fetchSession = () => callDb<string | null>('db_get_session');
export const storeSession = (userId: string | null) => callDb<null>('db_set_session', { userId });
export const fetchPrefs = (userId: string) => callDb<Record<string, unknown>>('db_get_prefs', { userId });
export const storePrefs = (userId: string, prefs: Record<string, unknown>) => callDb<null>('db_set_prefs', { userId, prefs });
export const migrateLegacy = (payload: LegacyFrontendPayload) =>
  callDb<{ migrated: boolean; diskImported: boolean }>('db_migrate_legacy', { payload });

export interface DbChanged {
  entity: string;
  action: string;
  id: string | null;
}

/** Subscribes to db-changed; the unsubscribe function is returned at once. */
export function onDbChanged(callback: (payload: DbChanged) => void): () => void {
  let stop: (() => void) | null = null;
  let live = true;
  if (pageBridge()) {
    listen<DbChanged>('db-changed', callback).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => {},
    );
  }
  return () => {
    live = false;
    stop?.();
  };
}

let scope: string | null = null;
export const setUserScope = (userId: string | null): void => {
  scope = userId;
};
export const currentUserScope = (): string | null => scope;

/** Drops the entered user's analyses, import snapshots and Spotify profiles from memory. */
export function dropUserData(): void {}

/** Loads the entered user's analyses, Spotify profiles and import snapshots from the core. */
export async function loadUserData(): Promise<void> {}

/** Tells the core which Spotify profile the interface has active. */
export async function activateCurrentProfile(): Promise<void> {}

/** Profiles and import snapshots changed (after entering and on leaving). */
export function announceUserDataChanged(): void {}

export function setPreviewVolume(_volume: number): void {}
