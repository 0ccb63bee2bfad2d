// The counting-up of KPI figures.

export const counterMs = 780;

export const easeOutCubic = (p: number) => 1 - (1 - p) ** 3;

/** The whole number shown `elapsed` ms into a count from `from` to `to`. */
export function counterAt(from: number, to: number, elapsed: number): number {
  const p = Math.min(1, Math.max(0, elapsed / counterMs));
  return Math.round(from + (to - from) * easeOutCubic(p));
}
