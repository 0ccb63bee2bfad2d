// Ids the interface makes: a prefix, the creation time in base 36, six random base-36 characters.

function randomPart(): string {
  let out = '';
  while (out.length < 6) out += Math.floor(Math.random() * 36).toString(36);
  return out;
}

/** "p_…_…" for Spotify profiles, "u_" users, "preset_" presets. */
export const underscoreId = (prefix: 'u' | 'p' | 'preset', now = Date.now()): string =>
  `${prefix}_${now.toString(36)}_${randomPart()}`;

/** "a-…-…" for analyses, "s-…-…" for import snapshots. */
export const dashId = (prefix: 'a' | 's', now = Date.now()): string => `${prefix}-${now.toString(36)}-${randomPart()}`;
