// Rules of the local user records: the palette, the colour snap, the normal form every record
// takes before it is kept or sent, and how a load from the core merges with the page's list.

import type { DbUser } from './records';

export type { DbUser } from './records';

/** The eight user colours, in the order a new user takes them. */
export const userPalette = ['#5EC4B0', '#C4A484', '#7B93D4', '#D4897A', '#9B8EC4', '#6FA88A', '#C9A35A', '#6A9BB8'] as const;

const firstColor: string = userPalette[0];

function channels(hex: string): [number, number, number] | null {
  const digits = hex.length === 3 ? [...hex].map((d) => d + d).join('') : hex;
  if (!/^[0-9a-f]{6}$/i.test(digits)) return null;
  return [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16)) as [number, number, number];
}

const paletteChannels = userPalette.map((c) => channels(c.slice(1))!);

/** The palette colour nearest to `color` (squared distance over the 8-bit channels, the earlier one on a tie). */
export function snapUserColor(color: string): string {
  const text = color.trim();
  if ((userPalette as readonly string[]).includes(text)) return text;
  const rgb = channels(text.replace('#', ''));
  if (!rgb) return firstColor;
  let best = 0;
  let bestDistance = Infinity;
  paletteChannels.forEach((p, i) => {
    const d = (p[0] - rgb[0]) ** 2 + (p[1] - rgb[1]) ** 2 + (p[2] - rgb[2]) ** 2;
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  });
  return userPalette[best];
}

/** Whatever a user record arrived as; only `id` is trusted to be there. */
export type LooseUser = { id: string } & { [K in Exclude<keyof DbUser, 'id'>]?: unknown };

const isTime = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The form every user record takes before it is kept in memory or sent to the core. */
export function normalizeUser(user: LooseUser, now: number): DbUser {
  const name = typeof user.name === 'string' ? user.name.trim() : '';
  const color = typeof user.color === 'string' && user.color.startsWith('#') ? snapUserColor(user.color) : firstColor;
  const avatar = typeof user.avatarUrl === 'string' ? user.avatarUrl.trim() : '';
  return {
    id: user.id,
    name: name || 'Utilisateur',
    color,
    avatarUrl: avatar || null,
    createdAt: isTime(user.createdAt) ? user.createdAt : now,
    lastUsedAt: isTime(user.lastUsedAt) ? user.lastUsedAt : now,
  };
}

/** The colour a new user gets: the chosen one, else the first free palette colour, else one in turn. */
export function newUserColor(chosen: string | null | undefined, users: readonly DbUser[]): string {
  if (chosen && chosen.trim()) return chosen;
  const taken = new Set(users.map((u) => u.color));
  return userPalette.find((c) => !taken.has(c)) ?? userPalette[users.length % userPalette.length];
}

/** The name a new user gets from the typed pseudo. */
export const newUserName = (pseudo: string): string => pseudo.trim() || 'Moi';

/** The name after a rename: the old one when the new text is blank. */
export const renamedUserName = (user: DbUser, name: string): string => name.trim() || user.name;

/**
 * The list after a load: the core's users in its order, where the page's own record wins when it
 * was used at least as recently, and users only the page knows stay.
 */
export function mergeLoadedUsers(loaded: readonly DbUser[], inMemory: readonly DbUser[]): DbUser[] {
  const byId = new Map(loaded.map((u) => [u.id, u]));
  for (const mine of inMemory) {
    const theirs = byId.get(mine.id);
    if (!theirs || mine.lastUsedAt >= theirs.lastUsedAt) byId.set(mine.id, mine);
  }
  return [...byId.values()];
}

/** Most recently used first. */
export const usersByRecency = (users: readonly DbUser[]): DbUser[] =>
  [...users].sort((a, b) => b.lastUsedAt - a.lastUsedAt);
