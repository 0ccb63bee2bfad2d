// The drawn cursor's easing per frame and its swell over targets.
import { describe, expect, it } from 'vitest';
import { cursorSettled, cursorStart, cursorStep, hotScale } from './cursor';

describe('the ring over a target', () => {
  it.each([
    ['a large card holds it at 3.2', { left: 0, top: 0, width: 400, height: 200 }, 3.2],
    ['a small button lifts it to 1.45', { left: 0, top: 0, width: 20, height: 12 }, 1.45],
    ['in between it follows the larger side', { left: 0, top: 0, width: 40, height: 60 }, 2.1],
  ])('%s', (_, box, scale) => expect(hotScale(box)).toBeCloseTo(scale));
});

describe('one frame', () => {
  const start = cursorStart(1000, 500);

  it('starts at 55 % across and 40 % down', () => expect(start).toEqual({ ring: { x: 550, y: 200 }, scale: 1, glow: { x: 550, y: 200 } }));

  it('eases by 14 % and 7 % toward the pointer when cold', () => {
    const next = cursorStep(start, { x: 650, y: 300 }, null);
    expect(next.hot).toBe(false);
    expect(next.ring.x).toBeCloseTo(564);
    expect(next.glow.y).toBeCloseTo(207);
    expect(next.scale).toBeCloseTo(1);
  });

  it("eases by 28 % toward the target's centre, 22 % toward its scale, 11 % toward the pointer when hot", () => {
    const next = cursorStep(start, { x: 650, y: 300 }, { left: 540, top: 190, width: 120, height: 20 });
    expect(next.hot).toBe(true);
    expect(next.ring.x).toBeCloseTo(550 + 50 * 0.28);
    expect(next.ring.y).toBeCloseTo(200);
    expect(next.scale).toBeCloseTo(1 + (3.2 - 1) * 0.22);
    expect(next.glow.x).toBeCloseTo(561);
  });
});

describe('the loop at rest', () => {
  const state = cursorStart(1000, 500);
  it('waits once nothing moves by a visible amount', () => {
    let s = state;
    const pointer = { x: 100, y: 80 };
    let frames = 0;
    for (let next = cursorStep(s, pointer, null); !cursorSettled(s, next); next = cursorStep(s, pointer, null)) {
      s = next;
      frames++;
    }
    expect(frames).toBeGreaterThan(10);
    expect(Math.abs(s.glow.x - pointer.x)).toBeLessThan(1);
  });
  it.each([
    ['a ring step', { ...state, ring: { x: state.ring.x + 0.2, y: state.ring.y } }],
    ['a glow step', { ...state, glow: { x: state.glow.x, y: state.glow.y - 0.2 } }],
    ['a swell', { ...state, scale: 1.01 }],
  ])('keeps going after %s', (_, after) => expect(cursorSettled(state, after)).toBe(false));
});
