// The wait a protected profile is under after wrong PINs, as the core words it: the gate reads
// the seconds out of the core's refusal and counts them down in the same words. Must match
// too_many_tries_text in src/accounts/local_auth.cpp.

const nbsp = '\u00a0';
const lead = 'Trop d’essais. Réessaie dans ';
const refusal = new RegExp(`^${lead.replace(/[.]/g, '\\.')}(?:(\\d+)${nbsp}min)?(?:${nbsp}?(\\d+)${nbsp}s)?\\.$`);

/** The seconds left that the core's refusal names; null for any other text. */
export function unlockWaitSecs(text: string): number | null {
  const match = refusal.exec(text);
  if (!match || (match[1] === undefined && match[2] === undefined)) return null;
  return Number(match[1] ?? 0) * 60 + Number(match[2] ?? 0);
}

/** The core's sentence for `secs` seconds left (at least 1): seconds under a minute, else minutes and seconds. */
export function unlockWaitText(secs: number): string {
  const left = Math.max(1, Math.ceil(secs));
  if (left < 60) return `${lead}${left}${nbsp}s.`;
  const rest = left % 60;
  return `${lead}${Math.floor(left / 60)}${nbsp}min${rest ? `${nbsp}${rest}${nbsp}s` : ''}.`;
}
