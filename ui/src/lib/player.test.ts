import { describe, expect, it } from 'vitest';
import { track } from '../test/tracks';
import { formatClock, muteStep, roundVolume, stepTrack } from './player';

describe('the preview player’s arithmetic', () => {
  it.each([
    [65.4, '1:05'],
    [0, '0:00'],
    [-1, '0:00'],
    [Number.NaN, '0:00'],
    [Number.POSITIVE_INFINITY, '0:00'],
    [3600, '60:00'],
  ])('%d s reads %s', (secs, text) => expect(formatClock(secs)).toBe(text));

  it.each([
    [0.98 + 0.05, 1],
    [0.03 - 0.05, 0],
    [0.6 + 0.05, 0.65],
    [0.123, 0.12],
  ])('volume %d becomes %d', (value, volume) => expect(roundVolume(value)).toBe(volume));

  it('mutes and restores the last volume, 0.8 when there was none', () => {
    const muted = muteStep(0.6, 0.8);
    expect(muted).toEqual({ volume: 0, lastVolume: 0.6 });
    expect(muteStep(0, muted.lastVolume).volume).toBe(0.6);
    expect(muteStep(0, 0)).toEqual({ volume: 0.8, lastVolume: 0.8 });
  });

  it('wraps the queue both ways and keeps a queue of one on its track', () => {
    const [a, b, c] = ['/a', '/b', '/c'].map((path) => track({ path }));
    expect(stepTrack([a, b, c], c, 1)).toBe(a);
    expect(stepTrack([a, b, c], a, -1)).toBe(c);
    expect(stepTrack([a], a, 1)).toBe(a);
    expect(stepTrack([a, b], c, 1)).toBeNull();
    expect(stepTrack([], a, 1)).toBeNull();
  });
});
