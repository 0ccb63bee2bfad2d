// The one audio element of the preview player, shared by every screen.

import { isDesktop } from '../core/bridge';
import { previewUrl } from '../api/shell';

const defaultVolume = 0.8;
let element: HTMLAudioElement | null = null;
let playingPath: string | null = null;
let volume = defaultVolume;

export function previewAudio(): HTMLAudioElement {
  if (!element) {
    element = new Audio();
    element.preload = 'auto';
  }
  element.volume = volume;
  return element;
}

export function setPreviewVolume(value: unknown): void {
  volume = typeof value === 'number' && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : defaultVolume;
  if (element) element.volume = volume;
}

/** The path the shared element holds, none after a stop. */
export const previewPath = (): string | null => playingPath;

export function playPreview(path: string): HTMLAudioElement {
  const audio = previewAudio();
  if (!isDesktop) return audio;
  if (playingPath !== path) {
    playingPath = path;
    audio.src = previewUrl(path);
  }
  // A refused start (no gesture yet, unreadable file) shows in the element's state.
  audio.play()?.catch(() => {});
  return audio;
}

export function stopPreview(): void {
  const audio = previewAudio();
  audio.pause();
  audio.removeAttribute('src');
  // Releases the file the element held open.
  audio.load();
  audio.volume = volume;
  playingPath = null;
}
