// The drawn cursor's per-frame easing: a ring that closes on its aim and swells over targets, a
// glow that trails the pointer, a dot on the pointer.

/** What the ring locks onto. */
export const cursorTargetSelector =
  'button, a, input, .folder-row, .module-card, .triage-folder-btn, .rail-btn, .kpi, .push-fill.is-live, .push-bar-track.is-live, .coverage-ring.is-live, .push-eq';

/** The ring's size in px at scale 1. */
export const ringSize = 30;

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface CursorState {
  ring: Point;
  scale: number;
  glow: Point;
}

/** Where every piece starts: 55 % across and 40 % down the window. */
export function cursorStart(width: number, height: number): CursorState {
  const at = { x: width * 0.55, y: height * 0.4 };
  return { ring: { ...at }, scale: 1, glow: { ...at } };
}

/** The ring's scale over a target box. */
export const hotScale = (box: Box): number => Math.min(3.2, Math.max(1.45, (Math.max(box.width, box.height) * 1.05) / ringSize));

const toward = (from: Point, to: Point, k: number): Point => ({ x: from.x + (to.x - from.x) * k, y: from.y + (to.y - from.y) * k });

/** One frame: hot while a target exists; the ring aims at the target's centre, the glow at the pointer. */
export function cursorStep(state: CursorState, pointer: Point, target: Box | null): CursorState & { hot: boolean } {
  const hot = target !== null;
  const aim = target ? { x: target.left + target.width / 2, y: target.top + target.height / 2 } : pointer;
  const aimScale = target ? hotScale(target) : 1;
  return {
    hot,
    ring: toward(state.ring, aim, hot ? 0.28 : 0.14),
    scale: state.scale + (aimScale - state.scale) * (hot ? 0.22 : 0.16),
    glow: toward(state.glow, pointer, hot ? 0.11 : 0.07),
  };
}

/** The glow's drawn scale. */
export const glowScale = (hot: boolean): number => (hot ? 0.78 : 1);

/** True when a frame moved nothing by a visible amount: the drawn cursor can wait for the pointer. */
export function cursorSettled(before: CursorState, after: CursorState): boolean {
  const still = (a: Point, b: Point) => Math.abs(a.x - b.x) < 0.05 && Math.abs(a.y - b.y) < 0.05;
  return still(before.ring, after.ring) && still(before.glow, after.glow) && Math.abs(before.scale - after.scale) < 0.0005;
}
