// The one spring model of the pushable gauges: a damped spring stepped once per frame.

export type SpringBounds = { min: number; max: number };

export const barBounds: SpringBounds = { min: -4, max: 108 };
export const ringBounds: SpringBounds = { min: -6, max: 112 };

/** Longest time step of one frame, in seconds (the equaliser uses 0.032). */
export const maxStep = 0.033;

export type SpringState = { shown: number; velocity: number };

export type SpringInput = SpringState & {
  aim: number;
  dt: number;
  snapping: boolean;
  still: boolean;
  bounds: SpringBounds;
};

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** One frame of the spring toward `aim`; still motion jumps there at once. */
export function springStep({ shown, velocity, aim, dt, snapping, still, bounds }: SpringInput): SpringState {
  if (still) return { shown: aim, velocity: 0 };
  const stiffness = snapping ? 72 : 58;
  const damping = snapping ? 6.4 : 7.2;
  const step = Math.min(maxStep, Math.max(0, dt));
  const v = velocity + ((aim - shown) * stiffness - velocity * damping) * step;
  return { shown: clamp(shown + v * step, bounds.min, bounds.max), velocity: v };
}

export type Gauge = 'bar' | 'ring';

/** Whether the spring has come to rest on its aim. */
export function springSettled(state: SpringState, aim: number, gauge: Gauge): boolean {
  const [near, slow] = gauge === 'ring' ? [0.4, 2.5] : [0.35, 2];
  return Math.abs(state.shown - aim) < near && Math.abs(state.velocity) < slow;
}

/** The velocity a gauge gains when let go, toward its true value. */
export function releaseKick(velocity: number, trueValue: number, shown: number, gauge: Gauge): number {
  const gain = gauge === 'ring' ? 0.4 : 0.35;
  return velocity + clamp((trueValue - shown) * gain, -40, 40);
}

/** What is drawn of a shown value: the overshoot bounces but never leaves 0..100. */
export const drawnPercent = (shown: number) => clamp(shown, 0, 100);

/** The true value of a gauge: the argument rounded and limited to 0..100 (none counts as 0). */
export const gaugeValue = (value: number | null | undefined) =>
  Number.isFinite(value) ? clamp(Math.round(value as number), 0, 100) : 0;

/** Held value of a bar from the pointer: its place along the track as a percent. */
export function barHeldValue(pointerX: number, trackLeft: number, trackWidth: number, trueValue: number): number {
  if (!(trackWidth > 0)) return trueValue;
  return clamp(((pointerX - trackLeft) / trackWidth) * 100, 0, 100);
}

/** Held value of the ring: the pointer's angle around the centre, clockwise from the top, as a percent of a turn. */
export function ringHeldValue(dx: number, dy: number): number {
  const angle = Math.atan2(dx, -dy);
  const turn = angle < 0 ? angle + 2 * Math.PI : angle;
  return (turn / (2 * Math.PI)) * 100;
}

export type BarLevel = 'high' | 'mid' | 'low';

export function barLevel(value: number, highAt = 70, midAt = 35): BarLevel {
  if (value >= highAt) return 'high';
  if (value >= midAt) return 'mid';
  return 'low';
}

/** Glow strength of a gauge's fill: faster means brighter, and holding adds a base. */
export const gaugeGlow = (velocity: number, held: boolean, base: number) =>
  Math.min(1, Math.abs(velocity) * 0.012 + (held ? base : 0));

export type ToneRule = { gapMs: number; change: number; base: number; perPoint: number; volume: number; intensity: number };

export const toneRules = {
  bar: { gapMs: 55, change: 2.5, base: 220, perPoint: 8.8, volume: 0.5, intensity: 0.8 },
  fill: { gapMs: 60, change: 3, base: 200, perPoint: 7, volume: 0.4, intensity: 0.7 },
  ring: { gapMs: 55, change: 3, base: 240, perPoint: 7.2, volume: 0.45, intensity: 0.75 },
} satisfies Record<string, ToneRule>;

export type LastTone = { at: number; value: number };

/** The tone a held gauge plays now, or null when the last one is too recent or too close. */
export function heldTone(rule: ToneRule, held: number, now: number, last: LastTone | null, volume: number) {
  if (last && (now - last.at < rule.gapMs || Math.abs(held - last.value) < rule.change)) return null;
  return { frequency: rule.base + held * rule.perPoint, volume: volume * rule.volume, intensity: rule.intensity };
}
