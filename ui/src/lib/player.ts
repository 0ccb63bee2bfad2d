// The preview player's arithmetic: times, volume steps, mute and the wrapping queue.

import type { Track } from './records';

export const defaultMusicVolume = 0.8;

/** 65.4 reads 1:05; anything not finite or negative reads 0:00. */
export function formatClock(secs: number): string {
  if (!Number.isFinite(secs) || secs < 0) return '0:00';
  const whole = Math.floor(secs);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** Rounded to two decimals, then held in 0..1 (0.98 + 0.05 gives 1). */
export const roundVolume = (value: number): number => Math.min(1, Math.max(0, Math.round(value * 100) / 100));

/** The volume the mute button leads to, and the volume to remember for the way back. */
export function muteStep(volume: number, lastVolume: number): { volume: number; lastVolume: number } {
  if (volume > 0) return { volume: 0, lastVolume: volume };
  const back = lastVolume > 0 ? lastVolume : defaultMusicVolume;
  return { volume: back, lastVolume: back };
}

/** The track `delta` places away in the queue, wrapping at both ends; none when `current` is not in it. */
export function stepTrack(queue: Track[], current: Track, delta: number): Track | null {
  const index = queue.findIndex((t) => t.path === current.path);
  if (index < 0 || !queue.length) return null;
  return queue[(((index + delta) % queue.length) + queue.length) % queue.length];
}
