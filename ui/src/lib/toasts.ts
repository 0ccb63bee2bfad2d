// The toast queue and the numbers of a toast card's gestures (click, drag, fling).

export type ToastKind = 'ok' | 'hint' | 'go' | 'warn';

/** What a screen asks for. */
export interface ToastInput {
  kind: ToastKind;
  title: string;
  body?: string;
}

export interface ToastItem extends ToastInput {
  id: number;
}

/** Cards visible at once; an older one drops out at once. */
export const maxToasts = 4;

/** The list once `item` arrives: the newest three and the new one, oldest first. */
export const pushToast = (list: readonly ToastItem[], item: ToastItem): ToastItem[] => [
  ...list.slice(-(maxToasts - 1)),
  item,
];

/** A card's timer once it is let go or dropped: never longer than 8 s. */
export const resumeDelay = (toastMs: number): number => Math.min(toastMs, 8000);

/** Pointer travel (px) beyond which a press is a drag rather than a click. */
export const dragThreshold = 8;
/** Release speed (px/s) from which a card is thrown away. */
export const flingSpeed = 1100;
/** How long a thrown card flies before it is dismissed (ms). */
export const flingMs = 480;

export interface Point {
  x: number;
  y: number;
}

export interface Sample extends Point {
  /** Milliseconds. */
  t: number;
}

export const hasMoved = (press: Point, at: Point): boolean => Math.hypot(at.x - press.x, at.y - press.y) > dragThreshold;

/** Velocity in px/s between two samples (at least 1 ms apart). */
export function velocityBetween(last: Sample, now: Sample): Point {
  const dt = Math.max(1, now.t - last.t) / 1000;
  return { x: (now.x - last.x) / dt, y: (now.y - last.y) / dt };
}

export type Release =
  | { kind: 'click' }
  | { kind: 'drop' }
  | { kind: 'fling'; dx: number; dy: number; turn: number };

/** What a release does: a click dismisses, a fast one throws the card along 0.28 × its velocity. */
export function releaseOf(moved: boolean, velocity: Point): Release {
  if (!moved) return { kind: 'click' };
  if (Math.hypot(velocity.x, velocity.y) < flingSpeed) return { kind: 'drop' };
  const turn = Math.max(-48, Math.min(48, 0.04 * velocity.x));
  return { kind: 'fling', dx: 0.28 * velocity.x, dy: 0.28 * velocity.y, turn };
}
