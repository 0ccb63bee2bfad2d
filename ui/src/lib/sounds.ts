// The two synthesised sounds as plain descriptions (frequencies, envelopes, times in seconds
// from the start), which the player renders with Web Audio.

import type { ToastKind } from './toasts';

/** The floor of every exponential envelope (an exponential ramp cannot reach 0). */
export const silence = 0.0001;

export const pocFrequency: Readonly<Record<ToastKind, number>> = { ok: 920, hint: 640, go: 760, warn: 390 };

/** A tone gliding exponentially from `from` to `to` by `glideEnd`, its gain rising to `peak` and falling. */
export interface Glide {
  from: number;
  to: number;
  glideEnd: number;
  peak: number;
  attackEnd: number;
  releaseEnd: number;
  stop: number;
}

export interface PocVoice {
  /** On a triangle oscillator. */
  tone: Glide;
  /** White-noise burst through a band-pass filter, gain falling exponentially. */
  noise: { length: number; filterHz: number; q: number; gain: number; fallEnd: number };
}

/** On a sine oscillator. */
export type ToneVoice = Glide;

const clampVolume = (v: number) => Math.min(1, Math.max(0.02, v));

/** The toast sound of `kind`; none at volume 0 or below. */
export function pocVoice(kind: ToastKind, volume: number): PocVoice | null {
  if (!(volume > 0)) return null;
  const v = clampVolume(volume);
  const f = pocFrequency[kind];
  return {
    tone: { from: f, to: Math.max(120, 0.42 * f), glideEnd: 0.07, peak: 0.2 * v, attackEnd: 0.008, releaseEnd: 0.09, stop: 0.1 },
    noise: { length: 0.035, filterHz: kind === 'warn' ? 900 : 2100, q: 0.9, gain: 0.16 * v, fallEnd: 0.04 },
  };
}

/** The equaliser's tone; none at volume 0 or below. */
export function toneVoice(frequency: number, volume: number, intensity = 1): ToneVoice | null {
  if (!(volume > 0)) return null;
  const peak = clampVolume(volume) * Math.min(1, 0.35 + intensity);
  return { from: frequency, to: 0.92 * frequency, glideEnd: 0.12, peak: 0.14 * peak, attackEnd: 0.01, releaseEnd: 0.16, stop: 0.18 };
}
