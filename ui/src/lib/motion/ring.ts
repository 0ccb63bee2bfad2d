// Geometry of the coverage ring: a 72 × 72 view box, radius 30, drawn from the top clockwise.

export const ringRadius = 30;
export const ringCircumference = 2 * Math.PI * ringRadius;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The loss shown beside a percent: never more than what the percent leaves, hidden at 0.05 or less. */
export function ringLoss(percent: number, loss: number): number {
  const p = clamp(percent, 0, 100);
  const l = clamp(Number.isFinite(loss) ? loss : 0, 0, 100 - p);
  return l <= 0.05 ? 0 : l;
}

/** Stroke dash of an arc of `percent` points: [drawn length, gap]. */
export function arcDash(percent: number): [number, number] {
  const length = (clamp(percent, 0, 100) / 100) * ringCircumference;
  return [length, ringCircumference - length];
}
