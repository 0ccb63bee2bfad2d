import { expect, it, vi } from 'vitest';
import { playPreview, previewAudio, setPreviewVolume, stopPreview } from './previewAudio';

it('keeps one element, reloads its source only for another path, and releases it on stop', () => {
  const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
  const audio = playPreview('/m/a.mp3');
  expect(audio.preload).toBe('auto');
  const firstSource = audio.src;
  const srcSet = vi.spyOn(audio, 'src', 'set');
  playPreview('/m/a.mp3');
  expect(srcSet).not.toHaveBeenCalled();
  playPreview('/m/b.mp3');
  expect(audio.src).not.toBe(firstSource);
  expect(play).toHaveBeenCalledTimes(3);
  stopPreview();
  expect(audio.hasAttribute('src')).toBe(false);
  expect(load).toHaveBeenCalledOnce();
  expect(previewAudio()).toBe(audio);
});

it.each([
  [0.5, 0.5],
  [3, 1],
  [-1, 0],
  [Number.NaN, 0.8],
  ['loud', 0.8],
])('volume %s plays at %s', (value, volume) => {
  setPreviewVolume(value);
  expect(previewAudio().volume).toBe(volume);
});
