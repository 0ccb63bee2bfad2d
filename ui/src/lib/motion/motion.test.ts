// The widgets' motion rules: springs, ring arcs, the drawn frame light, runway steps, counter easing, typing, avatars and layout.
import { describe, expect, it } from 'vitest';
import { avatarRgb, avatarText, auraParticles, profileBubbleColor } from './aura';
import { counterAt, easeOutCubic } from './counter';
import { eqAims, eqLook, eqPicture, eqStep, eqTone } from './equalizer';
import { listWindow, tipPlace } from './layout';
import { orbitDrag, orbitHit, orbitNodes, orbitStep } from './orbit';
import { rimLightStops, rimStartAngle, withAlpha } from './rim';
import { arcDash, ringCircumference, ringLoss } from './ring';
import { heroLeft, heroSprites, propFrame, propSprites, runwayMode, runwayPercent } from './runway';
import {
  barBounds,
  barHeldValue,
  barLevel,
  gaugeValue,
  heldTone,
  releaseKick,
  ringBounds,
  ringHeldValue,
  springSettled,
  springStep,
  toneRules,
} from './spring';
import { scrambleDone, scrambleFrame, typedAt } from './typing';

describe('spring step', () => {
  it.each([
    { name: 'pull from rest', snapping: false, expectV: (50 * 58) * 0.02, expectShown: (50 * 58) * 0.02 * 0.02 },
    { name: 'snap-back constants', snapping: true, expectV: (50 * 72) * 0.02, expectShown: (50 * 72) * 0.02 * 0.02 },
  ])('$name', ({ snapping, expectV, expectShown }) => {
    const next = springStep({ shown: 0, velocity: 0, aim: 50, dt: 0.02, snapping, still: false, bounds: barBounds });
    expect(next.velocity).toBeCloseTo(expectV);
    expect(next.shown).toBeCloseTo(expectShown);
  });

  it('caps a long frame at 33 ms and damps the velocity', () => {
    const next = springStep({ shown: 50, velocity: 10, aim: 50, dt: 1, snapping: false, still: false, bounds: barBounds });
    expect(next.velocity).toBeCloseTo(10 - 10 * 7.2 * 0.033);
  });

  it('jumps to the aim under still motion', () => {
    expect(springStep({ shown: 3, velocity: 9, aim: 70, dt: 0.016, snapping: true, still: true, bounds: barBounds })).toEqual({
      shown: 70,
      velocity: 0,
    });
  });

  it.each([
    { bounds: barBounds, aim: 100, low: -4, high: 108 },
    { bounds: ringBounds, aim: 100, low: -6, high: 112 },
  ])('stays inside $low..$high while overshooting', ({ bounds, low, high }) => {
    const up = springStep({ shown: 100, velocity: 5000, aim: 100, dt: 0.03, snapping: false, still: false, bounds });
    const down = springStep({ shown: 0, velocity: -5000, aim: 0, dt: 0.03, snapping: false, still: false, bounds });
    expect(up.shown).toBe(high);
    expect(down.shown).toBe(low);
  });

  it('overshoots a filling bar then settles on the value', () => {
    let state = { shown: 0, velocity: 0 };
    let peak = 0;
    let frames = 0;
    while (!springSettled(state, 80, 'bar') && frames < 1000) {
      state = springStep({ ...state, aim: 80, dt: 0.016, snapping: false, still: false, bounds: barBounds });
      peak = Math.max(peak, state.shown);
      frames++;
    }
    expect(peak).toBeGreaterThan(80);
    expect(frames).toBeLessThan(1000);
    expect(Math.abs(state.shown - 80)).toBeLessThan(0.35);
  });

  it.each([
    { gauge: 'bar' as const, state: { shown: 50.3, velocity: 1.9 }, settled: true },
    { gauge: 'bar' as const, state: { shown: 50.36, velocity: 0 }, settled: false },
    { gauge: 'bar' as const, state: { shown: 50, velocity: 2.1 }, settled: false },
    { gauge: 'ring' as const, state: { shown: 50.38, velocity: 2.4 }, settled: true },
  ])('settled $gauge $state.shown/$state.velocity → $settled', ({ gauge, state, settled }) => {
    expect(springSettled(state, 50, gauge)).toBe(settled);
  });

  it.each([
    { gauge: 'bar' as const, v: 0, trueValue: 60, shown: 20, expected: 14 },
    { gauge: 'ring' as const, v: 0, trueValue: 60, shown: 20, expected: 16 },
    { gauge: 'bar' as const, v: 5, trueValue: 100, shown: 0, expected: 40 },
    { gauge: 'bar' as const, v: 0, trueValue: 0, shown: 100, expected: -35 },
    { gauge: 'ring' as const, v: 0, trueValue: 0, shown: 100, expected: -40 },
  ])('release kick $gauge from $shown to $trueValue', ({ gauge, v, trueValue, shown, expected }) => {
    expect(releaseKick(v, trueValue, shown, gauge)).toBeCloseTo(expected);
  });
});

describe('gauge values', () => {
  it.each([
    [69, 'mid'],
    [70, 'high'],
    [34, 'low'],
    [35, 'mid'],
  ] as const)('bar level at %d is %s', (value, level) => expect(barLevel(value, 70, 35)).toBe(level));

  it.each([
    [42.6, 43],
    [-12, 0],
    [140, 100],
    [Number.NaN, 0],
  ])('true value of %d is %d', (value, expected) => expect(gaugeValue(value)).toBe(expected));

  it.each([
    { x: 150, left: 100, width: 200, trueValue: 10, held: 25 },
    { x: 50, left: 100, width: 200, trueValue: 10, held: 0 },
    { x: 400, left: 100, width: 200, trueValue: 10, held: 100 },
    { x: 150, left: 100, width: 0, trueValue: 10, held: 10 },
  ])('bar held at x=$x on a $width px track → $held', ({ x, left, width, trueValue, held }) => {
    expect(barHeldValue(x, left, width, trueValue)).toBeCloseTo(held);
  });

  it.each([
    { dx: 0, dy: -10, held: 0 },
    { dx: 10, dy: 0, held: 25 },
    { dx: 0, dy: 10, held: 50 },
    { dx: -10, dy: 0, held: 75 },
  ])('ring held at ($dx, $dy) → $held', ({ dx, dy, held }) => expect(ringHeldValue(dx, dy)).toBeCloseTo(held));

  it('plays a tone only past the gap and the change', () => {
    const rule = toneRules.bar;
    expect(heldTone(rule, 50, 1000, null, 0.38)).toEqual({ frequency: 220 + 50 * 8.8, volume: 0.19, intensity: 0.8 });
    expect(heldTone(rule, 60, 1050, { at: 1000, value: 50 }, 0.38)).toBeNull();
    expect(heldTone(rule, 51, 1100, { at: 1000, value: 50 }, 0.38)).toBeNull();
    expect(heldTone(rule, 53, 1100, { at: 1000, value: 50 }, 0.38)?.frequency).toBeCloseTo(220 + 53 * 8.8);
  });
});

describe('coverage ring', () => {
  it.each([
    { percent: 90, loss: 20, shown: 10 },
    { percent: 50, loss: 0, shown: 0 },
    { percent: 50, loss: 0.05, shown: 0 },
    { percent: 50, loss: 12, shown: 12 },
    { percent: 100, loss: 5, shown: 0 },
    { percent: 40, loss: -3, shown: 0 },
  ])('loss $loss beside $percent shows $shown', ({ percent, loss, shown }) => {
    expect(ringLoss(percent, loss)).toBeCloseTo(shown);
  });

  it('dashes an arc of the given share of the circumference', () => {
    const [drawn, gap] = arcDash(25);
    expect(drawn).toBeCloseTo(ringCircumference / 4);
    expect(drawn + gap).toBeCloseTo(ringCircumference);
    expect(arcDash(130)[0]).toBeCloseTo(ringCircumference);
  });
});

describe('pixel runway', () => {
  it.each([
    { percent: 0, mode: 'idle', left: 8 },
    { percent: null, mode: 'idle', left: 8 },
    { percent: 50, mode: 'run', left: 50 },
    { percent: 1, mode: 'run', left: 2 },
    { percent: 97, mode: 'run', left: 92 },
    { percent: 100, mode: 'win', left: 92 },
    { percent: 180, mode: 'win', left: 92 },
  ])('at $percent the hero is $mode at $left %', ({ percent, mode, left }) => {
    const v = runwayPercent(percent);
    expect(runwayMode(v)).toBe(mode);
    expect(heroLeft(v)).toBe(left);
  });

  it('alternates prop frames from their delay and index', () => {
    expect([0, 1, 2].map((tick) => propFrame(tick, 0.45, 2))).toEqual([0, 1, 0]);
    expect(propFrame(0, 0.2, 1)).toBe(0);
  });

  it('keeps every sprite rectangular', () => {
    for (const frames of [...Object.values(heroSprites), ...Object.values(propSprites)]) {
      for (const frame of frames) {
        const width = Array.from(frame[0]!).length;
        expect(frame.length).toBe(width);
        for (const row of frame) expect(Array.from(row)).toHaveLength(width);
      }
    }
  });
});

describe('counter and text timing', () => {
  it.each([
    [0, 0],
    [0.5, 0.875],
    [1, 1],
  ])('ease-out cubic at %d is %d', (p, e) => expect(easeOutCubic(p)).toBeCloseTo(e));

  it.each([
    { from: 0, to: 200, at: 0, shown: 0 },
    { from: 0, to: 200, at: 390, shown: 175 },
    { from: 0, to: 200, at: 780, shown: 200 },
    { from: 0, to: 200, at: 5000, shown: 200 },
    { from: 50, to: 10, at: 390, shown: 15 },
  ])('counts $from → $to at $at ms: $shown', ({ from, to, at, shown }) => expect(counterAt(from, to, at)).toBe(shown));

  it('types one character every 18 ms', () => {
    expect(typedAt('Bonjour', 0)).toBe('');
    expect(typedAt('Bonjour', 37)).toBe('Bo');
    expect(typedAt('Bonjour', 10_000)).toBe('Bonjour');
  });

  it('scrambles only the unrevealed characters, never spaces', () => {
    const frame = scrambleFrame('AB CD', 1, () => 0);
    expect(frame).toBe('AA AA');
    expect(scrambleFrame('AB CD', 5, () => 0.99)).toBe('AB CD');
    expect(scrambleDone('AB', 2)).toBe(false);
    expect(scrambleDone('AB', 3)).toBe(true);
  });
});

describe('equaliser', () => {
  it('crushes bars under a low pointer and lifts them under a high one', () => {
    const free = eqAims(16, 0, 1, false, null);
    const low = eqAims(16, 0, 1, false, { x: 200, y: 110, width: 400, height: 110 });
    const high = eqAims(16, 0, 1, false, { x: 200, y: 0, width: 400, height: 110 });
    expect(low[8]!).toBeLessThan(free[8]!);
    expect(high[8]!).toBeGreaterThan(free[8]!);
    expect(Math.abs(high[0]! - free[0]!)).toBeLessThan(Math.abs(high[8]! - free[8]!));
  });

  it('springs toward the aim within its bounds, or jumps when instant', () => {
    const moved = eqStep({ height: 0.2, velocity: 0 }, 1, 0.016, false);
    expect(moved.velocity).toBeCloseTo(0.8 * 42 * 0.016);
    expect(eqStep({ height: 0.2, velocity: 0 }, 0.9, 0.016, true)).toEqual({ height: 0.9, velocity: 0 });
    expect(eqStep({ height: 1.2, velocity: 400 }, 1, 0.03, false).height).toBe(1.2);
    expect(eqLook({ height: 0.02, velocity: 2 }, true)).toMatchObject({ height: 0.08, hot: true });
  });

  // A row 28 device pixels high with bars 20 pixels wide: the picture changes only when a bar's
  // drawn height, width, glow or hot look does.
  it.each([
    ['a bar that moved less than a pixel', { height: 0.6, velocity: 0 }, { height: 0.603, velocity: 0 }, false, true],
    ['a bar that grew by a whole pixel', { height: 0.6, velocity: 0 }, { height: 0.64, velocity: 0 }, false, false],
    ['a glow that brightened by a twentieth', { height: 0.6, velocity: 0 }, { height: 0.6, velocity: 0.6 }, false, false],
    ['a held bar that turned hot', { height: 0.5, velocity: 1 }, { height: 0.5, velocity: 1.2 }, true, false],
  ])('draws a frame again only when it looks otherwise: %s', (_, before, after, held, same) => {
    const row = [{ height: 0.3, velocity: 0 }];
    expect(eqPicture([...row, before], held, 28, 20) === eqPicture([...row, after], held, 28, 20)).toBe(same);
  });

  it('plays at most one tone per bar every 65 ms', () => {
    expect(eqTone(5, 10, 5, 1000, undefined, 0.38)).toMatchObject({ frequency: 180 + 0.5 * 980 });
    expect(eqTone(5, 10, 5, 1060, 1000, 0.38)).toBeNull();
    expect(eqTone(5, 10, 5, 1066, 1000, 0.38)).not.toBeNull();
    expect(eqTone(5, 10, 3.9, 2000, 1000, 0.38)).toBeNull();
  });
});

describe('orbit nodes', () => {
  it('start on an ellipse, at rest, with their radius and hue', () => {
    const nodes = orbitNodes(['A', 'B', 'C', 'D'], 400, 200);
    expect(nodes[0]).toMatchObject({ x: 200 + 88, y: 100, vx: 0, r: 16, hue: 0 });
    expect(nodes[1]!.y).toBeCloseTo(100 + 56);
    expect(nodes.map((n) => n.r)).toEqual([16, 19, 22, 16]);
    expect(nodes[3]!.hue).toBe(141);
  });

  it('bounce back inside the walls', () => {
    const [node] = orbitNodes(['A'], 400, 200);
    Object.assign(node!, { x: 5, vx: -10, y: 100, vy: 0 });
    orbitStep([node!], 0.016, 400, 200, -1);
    expect(node!.x).toBe(16);
    expect(node!.vx).toBeGreaterThan(0);
  });

  it('leave a dragged node alone and fling it with a share of the last step', () => {
    const nodes = orbitNodes(['A', 'B'], 400, 200);
    const before = { ...nodes[0]! };
    orbitStep(nodes, 0.016, 400, 200, 0);
    expect(nodes[0]!.x).toBe(before.x);
    orbitDrag(nodes[0]!, before.x - 20, before.y, 400, 200);
    expect(nodes[0]!.vx).toBeCloseTo(-7);
    expect(orbitHit(nodes, nodes[0]!.x + 21, nodes[0]!.y)).toBe(0);
    expect(orbitHit(nodes, 0, 0)).toBe(-1);
  });
});

describe('avatars', () => {
  it.each([
    { name: '', expected: '#9B8EC4' },
    { name: 'abc', expected: '#C9A35A' },
  ])('bubble colour of "$name" is $expected', ({ name, expected }) => {
    expect(profileBubbleColor(name)).toBe(expected);
    expect(profileBubbleColor(name)).toBe(profileBubbleColor(name));
  });

  it.each([
    { name: 'jean dupont', compact: true, text: 'JD' },
    { name: 'al', compact: true, text: 'AL' },
    { name: 'marguerite', compact: true, text: 'MA' },
    { name: '   ', compact: true, text: '?' },
    { name: 'Abcdefghij', compact: false, text: 'Abcdefghij' },
    { name: 'Abcdefghijklm', compact: false, text: 'Abcdefghi…' },
  ])('$name (compact $compact) shows $text', ({ name, compact, text }) => expect(avatarText(name, compact)).toBe(text));

  it.each([
    { color: '#abc', rgb: [170, 187, 204] },
    { color: '#7dffd4', rgb: [125, 255, 212] },
    { color: 'red', rgb: [94, 196, 176] },
    { color: '#zzzzzz', rgb: [94, 196, 176] },
  ])('colour $color reads as $rgb', ({ color, rgb }) => expect(avatarRgb(color)).toEqual(rgb));

  it('caps the particles by size', () => {
    expect(auraParticles('tiny')).toHaveLength(10);
    expect(auraParticles('compact')).toHaveLength(22);
    expect(auraParticles('full')).toHaveLength(56);
  });
});

describe('layout', () => {
  it.each([
    { scrollTop: 0, view: 840, first: 0, last: 26 },
    { scrollTop: 8400, view: 840, first: 92, last: 118 },
    { scrollTop: 0, view: 0, first: 0, last: 21 },
    { scrollTop: 84 * 49_990, view: 840, first: 49_982, last: 50_000 },
  ])('list window at $scrollTop px of a $view px view', ({ scrollTop, view, first, last }) => {
    expect(listWindow(50_000, scrollTop, view, 84, 8)).toEqual({ first, last });
  });

  const rect = (left: number, top: number, width: number, height: number) => ({
    left,
    top,
    width,
    height,
    right: left + width,
    bottom: top + height,
  });

  it.each([
    { name: 'bottom at the left edge stays 16 px inside', r: rect(0, 10, 10, 20), side: 'bottom' as const, at: { top: 40, left: 16 } },
    { name: 'bottom in the middle centres', r: rect(100, 10, 40, 20), side: 'bottom' as const, at: { top: 40, left: 120 } },
    { name: 'right beside the trigger', r: rect(100, 10, 40, 20), side: 'right' as const, at: { top: 20, left: 150 } },
    { name: 'right at the right edge', r: rect(990, 10, 30, 20), side: 'right' as const, at: { top: 20, left: 1008 } },
  ])('tooltip $name', ({ r, side, at }) => expect(tipPlace(r, side, 1024)).toEqual(at));
});

describe('drawn frame light', () => {
  it.each([
    { color: 'rgb(228, 195, 145)', alpha: 0, out: 'rgba(228, 195, 145, 0)' },
    { color: 'rgb(125, 255, 212)', alpha: 1, out: 'rgba(125, 255, 212, 1)' },
    { color: 'rgba(10, 20, 30, 0.5)', alpha: 0.5, out: 'rgba(10, 20, 30, 0.25)' },
    { color: 'transparent', alpha: 1, out: 'rgba(0, 0, 0, 0)' },
  ])('$color at $alpha of its alpha', ({ color, alpha, out }) => expect(withAlpha(color, alpha)).toBe(out));

  it('fades in through the gold and out through the accent, as the turned gradient does', () => {
    expect(rimLightStops({ gold: 'rgb(1, 2, 3)', accent: 'rgb(4, 5, 6)' })).toEqual([
      [0.55, 'rgba(1, 2, 3, 0)'],
      [0.64, 'rgba(1, 2, 3, 1)'],
      [0.72, 'rgba(4, 5, 6, 1)'],
      [0.82, 'rgba(4, 5, 6, 0)'],
    ]);
  });

  it.each([
    { progress: 0, angle: -Math.PI / 2 },
    { progress: 0.25, angle: 0 },
    { progress: 1, angle: 1.5 * Math.PI },
  ])('a turn of $progress starts the canvas gradient at $angle rad', ({ progress, angle }) =>
    expect(rimStartAngle(progress)).toBeCloseTo(angle, 10));
});
