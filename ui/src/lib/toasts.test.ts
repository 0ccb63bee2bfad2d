// The toast queue's cap and timer, and what a card's release does.
import { describe, expect, it } from 'vitest';
import { hasMoved, pushToast, type Release, releaseOf, resumeDelay, type ToastItem, velocityBetween } from './toasts';

const item = (id: number): ToastItem => ({ id, kind: 'ok', title: `t${id}` });

describe('the queue', () => {
  it.each([
    [[], [1]],
    [[1, 2, 3], [1, 2, 3, 4]],
    [[1, 2, 3, 4], [2, 3, 4, 5]],
  ])('from %j a new card gives %j', (ids, expected) => {
    const list = ids.map(item);
    const next = pushToast(list, item(Math.max(0, ...ids) + 1));
    expect(next.map((t) => t.id)).toEqual(expected);
  });

  it.each([
    [5000, 5000],
    [12000, 8000],
    [20000, 8000],
  ])('resumes a %d ms toast for %d ms', (toastMs, delay) => expect(resumeDelay(toastMs)).toBe(delay));
});

describe('a release', () => {
  it.each([
    ['a press that never moved is a click', false, { x: 5000, y: 0 }, { kind: 'click' }],
    ['a slow drag drops the card', true, { x: 600, y: 600 }, { kind: 'drop' }],
    ['just under the fling speed drops', true, { x: 1099, y: 0 }, { kind: 'drop' }],
    ['at the fling speed it flies along .28 of the velocity', true, { x: 1100, y: 0 }, { kind: 'fling', dx: 308, dy: 0, turn: 44 }],
    ['the turn is held within 48°', true, { x: -3000, y: 400 }, { kind: 'fling', dx: -840, dy: 112, turn: -48 }],
    ['a vertical throw does not turn', true, { x: 0, y: 2000 }, { kind: 'fling', dx: 0, dy: 560, turn: 0 }],
  ] as Array<[string, boolean, { x: number; y: number }, Release]>)('%s', (_, moved, velocity, expected) => {
    const rounded = (r: Release) => JSON.parse(JSON.stringify(r, (_, v) => (typeof v === 'number' ? Math.round(v * 1e6) / 1e6 : v)));
    expect(rounded(releaseOf(moved, velocity))).toEqual(expected);
  });

  it('counts a move only beyond 8 px and measures speed over at least 1 ms', () => {
    expect(hasMoved({ x: 0, y: 0 }, { x: 8, y: 0 })).toBe(false);
    expect(hasMoved({ x: 0, y: 0 }, { x: 6, y: 6 })).toBe(true);
    expect(velocityBetween({ x: 0, y: 0, t: 100 }, { x: 10, y: -20, t: 110 })).toEqual({ x: 1000, y: -2000 });
    expect(velocityBetween({ x: 0, y: 0, t: 100 }, { x: 3, y: 0, t: 100 })).toEqual({ x: 3000, y: 0 });
  });
});
