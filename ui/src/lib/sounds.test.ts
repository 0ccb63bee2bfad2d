// The parameters of the two synthesised sounds.
import { describe, expect, it } from 'vitest';
import { pocVoice, toneVoice } from './sounds';

describe('the toast sound', () => {
  it.each([
    ['ok', 920, 386.4, 2100],
    ['hint', 640, 268.8, 2100],
    ['go', 760, 319.2, 2100],
    ['warn', 390, 163.8, 900],
  ] as const)('%s starts at %d Hz and glides to %d Hz, noise at %d Hz', (kind, from, to, filterHz) => {
    const v = pocVoice(kind, 1)!;
    expect(v.tone.from).toBe(from);
    expect(v.tone.to).toBeCloseTo(to);
    expect(v.noise.filterHz).toBe(filterHz);
  });

  it.each([
    ['silent at 0', 0, null],
    ['silent below 0', -1, null],
    ['raised to .02', 0.001, { tone: 0.004, noise: 0.0032 }],
    ['held at 1', 3, { tone: 0.2, noise: 0.16 }],
    ['the default volume', 0.38, { tone: 0.076, noise: 0.0608 }],
  ])('%s', (_, volume, peaks) => {
    const v = pocVoice('ok', volume);
    if (peaks === null) return expect(v).toBeNull();
    expect(v!.tone.peak).toBeCloseTo(peaks.tone);
    expect(v!.noise.gain).toBeCloseTo(peaks.noise);
    expect(v!.tone).toMatchObject({ glideEnd: 0.07, attackEnd: 0.008, releaseEnd: 0.09, stop: 0.1 });
    expect(v!.noise).toMatchObject({ length: 0.035, q: 0.9, fallEnd: 0.04 });
  });
});

describe('the equaliser tone', () => {
  it.each([
    ['full intensity', 1, 1, 0.14],
    ['low intensity scales the peak', 1, 0.35, 0.14 * 0.7],
    ['a low volume is raised to .02', 0.01, 1, 0.14 * 0.02],
  ])('%s', (_, volume, intensity, peak) => {
    const v = toneVoice(440, volume, intensity)!;
    expect(v.peak).toBeCloseTo(peak);
    expect(v).toMatchObject({ from: 440, glideEnd: 0.12, attackEnd: 0.01, releaseEnd: 0.16, stop: 0.18 });
    expect(v.to).toBeCloseTo(404.8);
  });

  it('is silent at volume 0', () => expect(toneVoice(440, 0)).toBeNull());
});
