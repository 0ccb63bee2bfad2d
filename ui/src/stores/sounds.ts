// The page's one audio context and the two synthesised sounds (toasts and the equaliser).

import { type Glide, pocVoice, silence, toneVoice } from '../lib/sounds';
import type { ToastKind } from '../lib/toasts';

let context: AudioContext | null | undefined;

/** Made on first use; none when the page has no audio facility (then nothing sounds). */
function audioContext(): AudioContext | null {
  if (context === undefined) {
    const Ctor = typeof window === 'undefined' ? undefined : window.AudioContext;
    try {
      context = Ctor ? new Ctor() : null;
    } catch {
      context = null;
    }
  }
  return context;
}

/** Resumes a suspended context; a press unlocks sound this way. */
export function resumeAudio(): void {
  const ctx = audioContext();
  if (ctx && ctx.state === 'suspended') void ctx.resume().catch(() => {});
}

/** An oscillator gliding exponentially in pitch under a rise-and-fall envelope, from `at`. */
function playGlide(ctx: AudioContext, type: OscillatorType, g: Glide, at: number): void {
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = type;
  osc.frequency.setValueAtTime(g.from, at);
  osc.frequency.exponentialRampToValueAtTime(g.to, at + g.glideEnd);
  gain.gain.setValueAtTime(silence, at);
  gain.gain.exponentialRampToValueAtTime(g.peak, at + g.attackEnd);
  gain.gain.exponentialRampToValueAtTime(silence, at + g.releaseEnd);
  osc.connect(gain).connect(ctx.destination);
  osc.start(at);
  osc.stop(at + g.stop);
}

/** The toast sound of `kind`: a gliding triangle tone and a filtered noise click. */
export function playPoc(kind: ToastKind, volume: number): void {
  const voice = pocVoice(kind, volume);
  const ctx = voice && audioContext();
  if (!voice || !ctx) return;
  resumeAudio();
  const now = ctx.currentTime;

  playGlide(ctx, 'triangle', voice.tone, now);

  const length = Math.max(1, Math.round(ctx.sampleRate * voice.noise.length));
  const buffer = ctx.createBuffer(1, length, ctx.sampleRate);
  const samples = buffer.getChannelData(0);
  for (let i = 0; i < length; i++) samples[i] = (Math.random() * 2 - 1) * (1 - i / length);
  const noise = ctx.createBufferSource();
  noise.buffer = buffer;
  const filter = ctx.createBiquadFilter();
  filter.type = 'bandpass';
  filter.frequency.setValueAtTime(voice.noise.filterHz, now);
  filter.Q.setValueAtTime(voice.noise.q, now);
  const noiseGain = ctx.createGain();
  noiseGain.gain.setValueAtTime(voice.noise.gain, now);
  noiseGain.gain.exponentialRampToValueAtTime(silence, now + voice.noise.fallEnd);
  noise.connect(filter).connect(noiseGain).connect(ctx.destination);
  noise.start(now);
}

/** The equaliser's short sine blip gliding down from `frequency`. */
export function playTone(frequency: number, volume: number, intensity = 1): void {
  const voice = toneVoice(frequency, volume, intensity);
  const ctx = voice && audioContext();
  if (!voice || !ctx) return;
  resumeAudio();
  playGlide(ctx, 'sine', voice, ctx.currentTime);
}
