// The interface preferences of one user: defaults, the bounds a stored object is brought into,
// the effect switches and what the page root carries for the style sheet.

export interface Prefs {
  cursor: boolean;
  particles: boolean;
  frames: boolean;
  shine: boolean;
  background: boolean;
  rail: boolean;
  scramble: boolean;
  toasts: boolean;
  sounds: boolean;
  playful: boolean;
  volume: number;
  musicVolume: number;
  toastMs: number;
  intensity: number;
}

export const defaultPrefs: Readonly<Prefs> = Object.freeze({
  cursor: true,
  particles: true,
  frames: true,
  shine: true,
  background: false,
  rail: true,
  scramble: true,
  toasts: true,
  sounds: true,
  playful: true,
  volume: 0.38,
  musicVolume: 0.8,
  toastMs: 12000,
  intensity: 1,
});

/** The nine switches of the visual and sound effects (`toasts` is not one of them). */
export const effectSwitches = ['cursor', 'particles', 'frames', 'shine', 'background', 'rail', 'scramble', 'sounds', 'playful'] as const;

export type EffectSwitch = (typeof effectSwitches)[number];

/** The durations a toast may last, in milliseconds. */
export const toastDurations = [5000, 12000, 20000] as const;

export const effectsAllOff = (p: Prefs): boolean => effectSwitches.every((k) => !p[k]);

/** What switches the effects back on (the show mode). */
export const showModePrefs: Readonly<Partial<Prefs>> = Object.freeze({
  cursor: true,
  particles: true,
  frames: true,
  shine: true,
  rail: true,
  scramble: true,
  sounds: true,
  playful: true,
  background: false,
  intensity: 1,
});

export function mutedPrefs(p: Prefs): Prefs {
  const out = { ...p };
  for (const k of effectSwitches) out[k] = false;
  return out;
}

export const unmutedPrefs = (p: Prefs): Prefs => ({ ...p, ...showModePrefs });

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * What a stored preference object gives before clamping: none for an empty object or anything
 * else than an object; the defaults under a `bundle` object when there is one, else under the object.
 */
export function unwrapStoredPrefs(stored: unknown): Record<string, unknown> | null {
  if (!isPlainObject(stored) || Object.keys(stored).length === 0) return null;
  const inner = isPlainObject(stored.bundle) ? stored.bundle : stored;
  return { ...defaultPrefs, ...inner };
}

function within(v: unknown, low: number, high: number): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return low;
  return Math.min(high, Math.max(low, v));
}

/** `merged` brought into the preference bounds; a switch that is not a boolean keeps its default. */
export function clampPrefs(merged: Record<string, unknown>): Prefs {
  const out = { ...defaultPrefs };
  for (const k of [...effectSwitches, 'toasts'] as const) {
    if (typeof merged[k] === 'boolean') out[k] = merged[k];
  }
  out.volume = within(merged.volume, 0, 1);
  out.musicVolume = within(merged.musicVolume, 0, 1);
  out.intensity = within(merged.intensity, 0.35, 1.4);
  out.toastMs = (toastDurations as readonly unknown[]).includes(merged.toastMs) ? (merged.toastMs as number) : 12000;
  return out;
}

/** The root attribute of each switch, in the order the page root carries them. */
const fxAttributeOf: ReadonlyArray<[string, keyof Prefs]> = [
  ['data-fx-cursor', 'cursor'],
  ['data-fx-particles', 'particles'],
  ['data-fx-frames', 'frames'],
  ['data-fx-shine', 'shine'],
  ['data-fx-bg', 'background'],
  ['data-fx-rail', 'rail'],
  ['data-fx-scramble', 'scramble'],
  ['data-fx-toasts', 'toasts'],
  ['data-fx-sounds', 'sounds'],
  ['data-fx-playful', 'playful'],
];

const onOff = (on: boolean) => (on ? 'on' : 'off');

/** The attributes and style variables of the page root for `p`. */
export function rootFxState(p: Prefs): { attributes: Record<string, string>; variables: Record<string, string> } {
  const attributes: Record<string, string> = {};
  for (const [attr, key] of fxAttributeOf) attributes[attr] = onOff(Boolean(p[key]));
  attributes['data-fx-perf'] = onOff(effectsAllOff(p));
  return {
    attributes,
    variables: {
      '--fx-intensity': String(p.intensity),
      '--toast-ms': `${p.toastMs}ms`,
    },
  };
}
