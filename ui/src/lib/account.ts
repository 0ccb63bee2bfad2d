// Texts of the account screen that depend on counts and dates.

/** Body of the sync toast: the pushed part, then the filled part only when a genre was filled. */
export function syncToastBody(pushed: number, filled: number): string {
  const s = (n: number) => (n > 1 ? 's' : '');
  let body = `${pushed} artiste${s(pushed)} poussé${s(pushed)} vers le cloud`;
  if (filled > 0) body += ` · ${filled} genre${s(filled)} comblé${s(filled)} via le pool`;
  return `${body}.`;
}

const presetDate = new Intl.DateTimeFormat('fr-FR', { day: '2-digit', month: 'short', hour: '2-digit', minute: '2-digit' });

export const presetName = (now: Date): string => `Réglages ${presetDate.format(now)}`;
export const formatSyncDate = (at: number): string => presetDate.format(new Date(at));

/** A base address without one trailing "/"; the fallback when empty. */
export function cloudBase(text: string, fallback: string): string {
  const trimmed = text.trim().replace(/\/$/, '');
  return trimmed || fallback;
}

/** A cloud session's expiry as milliseconds: a number as it comes, a date text parsed, else none. */
export function cloudExpiry(value: unknown): number | null {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && !Number.isNaN(Date.parse(value))) return Date.parse(value);
  return null;
}

/** A link counts once it names an account or an email; a row without either is no account. */
export const isCloudLinked = (link: { accountId?: string | null; email?: string | null } | null): boolean =>
  !!link && (!!link.accountId || !!link.email);

export type CloudHealth = 'unknown' | 'online' | 'offline';

export const healthText = (health: CloudHealth): string =>
  health === 'online' ? 'en ligne' : health === 'offline' ? 'hors ligne' : '…';

/** The shortest local lock the core takes, counted without the spaces around it. */
export const minLockLength = 6;
export const lockLongEnough = (text: string): boolean => text.trim().length >= minLockLength;

/** The preferences a preset gives back: the defaults, under what the preset stored (a field added since keeps its default). */
export function presetPrefs<P extends object>(stored: unknown, defaults: P): P {
  const fields = stored && typeof stored === 'object' ? (stored as Record<string, unknown>) : {};
  return { ...defaults, ...fields } as P;
}
