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
