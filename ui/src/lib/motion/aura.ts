// The aura avatar's rules: what it writes, which colour it wears, and its particles.

export const auraFallbackColor = '#5EC4B0';

/** The text an avatar shows for a name. */
export function avatarText(name: string, compact: boolean): string {
  const shown = name.trim() || '?';
  const chars = Array.from(shown);
  if (!compact) return chars.length > 10 ? `${chars.slice(0, 9).join('')}…` : shown;
  if (chars.length <= 2) return shown.toUpperCase();
  const words = shown.split(/\s+/).filter(Boolean);
  if (words.length >= 2) return words.slice(0, 2).map((w) => Array.from(w)[0]).join('').toUpperCase();
  return chars.slice(0, 2).join('').toUpperCase();
}

export type Rgb = [number, number, number];

/** The avatar's colour as channels: "#" with three or six hex digits, else the teal fallback. */
export function avatarRgb(color: string | null | undefined): Rgb {
  const text = typeof color === 'string' && color.startsWith('#') ? color : auraFallbackColor;
  let hex = text.slice(1);
  if (/^[0-9a-f]{3}$/i.test(hex)) hex = hex.replace(/./g, (c) => c + c);
  if (!/^[0-9a-f]{6}$/i.test(hex)) return [94, 196, 176];
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as Rgb;
}

export type AuraParticle = { base: number; orbit: number; speed: number; size: number; phase: number; trail: number };

export type AvatarScale = 'tiny' | 'compact' | 'full';

export const avatarScale = (side: number, compact: boolean): AvatarScale =>
  side < 48 ? 'tiny' : compact ? 'compact' : 'full';

export const particleCount: Record<AvatarScale, number> = { tiny: 10, compact: 22, full: 56 };

const particleBase: Record<AvatarScale, number> = { tiny: 0.45, compact: 0.75, full: 1.25 };

/** The particles of an avatar; `random` gives the phases. */
export function auraParticles(scale: AvatarScale, random: () => number = Math.random): AuraParticle[] {
  const n = particleCount[scale];
  return Array.from({ length: n }, (_, i) => ({
    base: (i / n) * 2 * Math.PI + (i % 3) * 0.12,
    orbit: 0.36 + (i % 6) * 0.028,
    speed: 0.28 + (i % 9) * 0.07,
    size: particleBase[scale] + (i % 4) * 0.4,
    phase: random() * 2 * Math.PI,
    trail: 0.012 + (i % 5) * 0.004,
  }));
}

/** The face's radius before breathing, as a fraction of the side. */
export const faceRadius: Record<AvatarScale, number> = { tiny: 0.36, compact: 0.37, full: 0.31 };

const bubblePalette = ['#1ED760', '#5EC4B0', '#7B93D4', '#C9A35A', '#D4897A', '#9B8EC4', '#6FA88A', '#6A9BB8'];

/** The bubble colour of a Spotify profile: FNV-1a of the name's UTF-16 units picks one of eight. */
export function profileBubbleColor(name: string, fallback = '#1ED760'): string {
  let hash = 2166136261;
  for (let i = 0; i < name.length; i++) {
    hash ^= name.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  const index = name.length === 0 ? hash % 8 : Math.abs(hash | 0) % 8;
  return bubblePalette[index] ?? fallback;
}
