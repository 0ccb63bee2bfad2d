// The local lock of a user: PIN or password, kept and checked by the core.

import { callDb } from '../core/bridge';
import type { LocalAuthStatus } from '../lib/records';

export const localAuthStatus = (userId: string) => callDb<LocalAuthStatus>('local_auth_status', { userId });
export const localAuthVerify = (userId: string, password: string) =>
  callDb<boolean>('local_auth_verify', { userId, password });
export const localAuthSetPassword = (userId: string, password: string, currentPassword?: string | null) =>
  callDb<LocalAuthStatus>('local_auth_set_password', { userId, password, currentPassword: currentPassword ?? null });
export const localAuthClearPassword = (userId: string, currentPassword: string) =>
  callDb<LocalAuthStatus>('local_auth_clear_password', { userId, currentPassword });
