// Stored preferences into bounds, the bundle unwrap, mute and unmute, and the page root's state.
import { describe, expect, it } from 'vitest';
import { clampPrefs, defaultPrefs, effectsAllOff, mutedPrefs, rootFxState, unmutedPrefs, unwrapStoredPrefs } from './prefs';

const load = (stored: unknown) => {
  const merged = unwrapStoredPrefs(stored);
  return merged && clampPrefs(merged);
};

describe('loading stored preferences', () => {
  it.each([
    ['an empty object gives none', {}, null],
    ['a value that is no object gives none', 3, null],
    ['a list gives none', [1], null],
    ['a bundle object is unwrapped and clamped', { bundle: { volume: 2 } }, { ...defaultPrefs, volume: 1 }],
    ['a bundle that is no object leaves the object itself', { bundle: 3, volume: 0.5 }, { ...defaultPrefs, volume: 0.5 }],
    ['a duration off the three choices goes back to 12 s', { toastMs: 7000 }, { ...defaultPrefs, toastMs: 12000 }],
    ['each allowed duration stays', { toastMs: 20000 }, { ...defaultPrefs, toastMs: 20000 }],
    ['a negative music volume is raised to 0', { musicVolume: -1 }, { ...defaultPrefs, musicVolume: 0 }],
    ['intensity is kept within .35 and 1.4', { intensity: 9 }, { ...defaultPrefs, intensity: 1.4 }],
    ['a non-number goes to the lower bound', { intensity: 'x', volume: null }, { ...defaultPrefs, intensity: 0.35, volume: 0 }],
    ['an infinite volume goes to the lower bound', { volume: Infinity }, { ...defaultPrefs, volume: 0 }],
    ['switches are read', { cursor: false, background: true }, { ...defaultPrefs, cursor: false, background: true }],
    ['a switch that is no boolean keeps its default', { cursor: 'false' }, defaultPrefs],
  ])('%s', (_, stored, expected) => expect(load(stored)).toEqual(expected));
});

describe('muting', () => {
  it('mutes the nine switches only, and unmuting restores the show mode with intensity 1', () => {
    const mine = { ...defaultPrefs, toasts: false, volume: 0.2, musicVolume: 0.1, toastMs: 5000, intensity: 0.5, background: true };
    const muted = mutedPrefs(mine);
    expect(effectsAllOff(muted)).toBe(true);
    expect(muted).toMatchObject({ toasts: false, volume: 0.2, musicVolume: 0.1, toastMs: 5000, intensity: 0.5 });
    expect(unmutedPrefs(muted)).toEqual({ ...defaultPrefs, toasts: false, volume: 0.2, musicVolume: 0.1, toastMs: 5000 });
  });

  it('is not all off while one switch stays on', () => {
    expect(effectsAllOff({ ...mutedPrefs(defaultPrefs), playful: true })).toBe(false);
    expect(effectsAllOff({ ...mutedPrefs(defaultPrefs), toasts: false })).toBe(true);
  });
});

describe('the page root', () => {
  it('carries the defaults', () => {
    expect(rootFxState(defaultPrefs)).toEqual({
      attributes: {
        'data-fx-cursor': 'on',
        'data-fx-particles': 'on',
        'data-fx-frames': 'on',
        'data-fx-shine': 'on',
        'data-fx-bg': 'off',
        'data-fx-rail': 'on',
        'data-fx-scramble': 'on',
        'data-fx-toasts': 'on',
        'data-fx-sounds': 'on',
        'data-fx-playful': 'on',
        'data-fx-perf': 'off',
      },
      variables: { '--fx-intensity': '1', '--toast-ms': '12000ms' },
    });
  });

  it('turns perf on when every effect is off', () => {
    const { attributes, variables } = rootFxState({ ...mutedPrefs(defaultPrefs), intensity: 0.35, toastMs: 5000 });
    expect(attributes['data-fx-perf']).toBe('on');
    expect(attributes['data-fx-toasts']).toBe('on');
    expect(variables).toEqual({ '--fx-intensity': '0.35', '--toast-ms': '5000ms' });
  });
});
