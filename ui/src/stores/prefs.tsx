import { createContext, useContext } from 'react';

/** The interface preferences of the current user: one flat object, saved whole. */
export type Prefs = {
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
};

export const defaultPrefs: Prefs = {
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
};

export type PrefsValue = {
  prefs: Prefs;
  patch: (partial: Partial<Prefs>) => void;
  reset: () => void;
  replace: (next: Partial<Prefs>) => void;
  muteFx: () => void;
  unmuteFx: () => void;
};

const nothing = () => {};

// Outside a provider the defaults hold and every operation does nothing.
const PrefsContext = createContext<PrefsValue>({
  prefs: defaultPrefs,
  patch: nothing,
  reset: nothing,
  replace: nothing,
  muteFx: nothing,
  unmuteFx: nothing,
});

export function usePrefs(): PrefsValue {
  return useContext(PrefsContext);
}

let audio: AudioContext | null | undefined;

function audioContext(): AudioContext | null {
  if (audio === undefined) {
    const Ctor = typeof window === 'undefined' ? undefined : window.AudioContext;
    try {
      audio = Ctor ? new Ctor() : null;
    } catch {
      audio = null;
    }
  }
  return audio;
}

/** Resumes the page's audio context when the browser suspended it; click handlers call it before a sound. */
export function resumeAudio(): void {
  const ctx = audioContext();
  if (ctx && ctx.state === 'suspended') void ctx.resume().catch(nothing);
}

/** A short sine blip gliding down from `frequency`; the gauges sing with it. */
export function playTone(frequency: number, volume: number, intensity = 1): void {
  if (!(volume > 0)) return;
  const ctx = audioContext();
  if (!ctx) return;
  resumeAudio();
  const peak = Math.min(1, Math.max(0.02, volume)) * Math.min(1, 0.35 + intensity);
  const now = ctx.currentTime;
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = 'sine';
  osc.frequency.setValueAtTime(frequency, now);
  osc.frequency.exponentialRampToValueAtTime(frequency * 0.92, now + 0.12);
  gain.gain.setValueAtTime(0.0001, now);
  gain.gain.exponentialRampToValueAtTime(0.14 * peak, now + 0.01);
  gain.gain.exponentialRampToValueAtTime(0.0001, now + 0.16);
  osc.connect(gain).connect(ctx.destination);
  osc.start(now);
  osc.stop(now + 0.18);
}
