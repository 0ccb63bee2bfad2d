// Users, session, preferences and the database file.

import { callDb } from '../core/bridge';
import type { DbUser, LegacyFrontendPayload, MigrateLegacyResult } from '../lib/records';

export const fetchDbPath = () => callDb<string>('db_get_path');
export const revealDbPath = () => callDb<null>('db_reveal_path');
export const listUsers = () => callDb<DbUser[]>('db_list_users');
export const upsertUser = (user: DbUser) => callDb<DbUser>('db_upsert_user', { user });
export const deleteUser = (userId: string) => callDb<null>('db_delete_user', { userId });
export const fetchSession = () => callDb<string | null>('db_get_session');
export const storeSession = (userId: string | null) => callDb<null>('db_set_session', { userId });
export const fetchPrefs = (userId: string) => callDb<Record<string, unknown>>('db_get_prefs', { userId });
export const storePrefs = (userId: string, prefs: Record<string, unknown>) =>
  callDb<null>('db_set_prefs', { userId, prefs });
export const migrateLegacy = (payload: LegacyFrontendPayload) =>
  callDb<MigrateLegacyResult>('db_migrate_legacy', { payload });
