// The equaliser's bars: idle waves, the pointer's crush, neighbour smoothing and a stiff spring.

export const eqMaxStep = 0.032;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const eqBarCount = (bars: number) => clamp(Math.round(Number.isFinite(bars) ? bars : 40), 3, 64);

export const eqStartHeight = (i: number) => 0.35 + Math.sin(0.55 * i) * 0.12;
export const eqIdleLevel = (i: number) => 0.28 + (i % 7) * 0.04;

export type EqPointer = { x: number; y: number; width: number; height: number };

/** The aimed heights of every bar at time `t` (seconds), before smoothing. */
export function eqAims(n: number, t: number, intensity: number, playful: boolean, pointer: EqPointer | null): number[] {
  const aims: number[] = [];
  const s = Math.max(0.06, 0.14 - 0.0015 * n);
  for (let i = 0; i < n; i++) {
    const w = playful
      ? 0.5 + Math.sin(2.1 * t + 0.38 * i) * 0.2 * intensity + Math.sin(3.4 * t + 0.17 * i) * 0.06 * intensity
      : 0.45;
    let aim = clamp(w * 0.55 + eqIdleLevel(i) * 0.35, 0.08, 1);
    if (pointer && pointer.width > 0) {
      const centre = ((i + 0.5) / n) * pointer.width;
      const d = (pointer.x - centre) / (pointer.width * s);
      const weight = Math.exp(-d * d);
      const u = 1 - clamp(pointer.height > 0 ? pointer.y / pointer.height : 0, 0, 1);
      const pointerAim = 0.08 + u * u * 0.95;
      aim = aim * (1 - weight) + pointerAim * weight;
    }
    aims.push(aim);
  }
  return eqSmooth(aims);
}

/** Smoothing left to right in place: each aim leans a quarter toward its neighbours. */
export function eqSmooth(aims: number[]): number[] {
  for (let i = 0; i < aims.length; i++) {
    const left = aims[i - 1] ?? aims[i]!;
    const right = aims[i + 1] ?? aims[i]!;
    aims[i] = aims[i]! * 0.74 + ((left + right) / 2) * 0.26;
  }
  return aims;
}

export type EqBar = { height: number; velocity: number };

/** One frame of one bar toward its aim; `instant` (reduced motion, or neither playful nor held) jumps there. */
export function eqStep(bar: EqBar, aim: number, dt: number, instant: boolean): EqBar {
  if (instant) return { height: aim, velocity: 0 };
  const step = Math.min(eqMaxStep, Math.max(0, dt));
  const velocity = bar.velocity + ((aim - bar.height) * 42 - bar.velocity * 8.8) * step;
  return { height: clamp(bar.height + velocity * step, 0.036, 1.2), velocity };
}

/** How a bar is drawn: its shown height (fraction), horizontal scale and glow. */
export function eqLook(bar: EqBar, held: boolean) {
  const h = clamp(bar.height, 0.08, 1);
  return {
    height: h,
    scaleX: 1 + (1 - h) * 0.7,
    glow: Math.min(1, Math.abs(bar.velocity) * 0.09 + (1 - h) * 0.55),
    hot: held && Math.abs(bar.velocity) > 1.1,
  };
}

/**
 * What a frame of bars shows at the density it is drawn at: each bar's height and width in whole
 * device pixels, its glow in twentieths and its hot look. A frame whose picture is the last one's
 * looks the same, so it is not drawn again.
 */
export function eqPicture(bars: readonly EqBar[], held: boolean, heightPx: number, widthPx: number): string {
  return bars
    .map((bar) => {
      const look = eqLook(bar, held);
      return `${Math.round(look.height * heightPx)}:${Math.round(look.scaleX * widthPx)}:${Math.round(look.glow * 20)}${look.hot ? '!' : ''}`;
    })
    .join(' ');
}

export const eqToneGapMs = 65;

/** The tone a disturbed bar plays while held, or null. */
export function eqTone(i: number, n: number, velocity: number, now: number, lastAt: number | undefined, volume: number) {
  if (Math.abs(velocity) <= 4 || (lastAt !== undefined && now - lastAt < eqToneGapMs)) return null;
  return { frequency: 180 + (i / n) * 980, volume: volume * 0.55, intensity: Math.abs(velocity) / 12 };
}
