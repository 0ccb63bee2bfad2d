// The toast cards in the lower right corner: a click dismisses one, a drag drops it where it is
// let go (its timer resumes), a fast flick throws it away.

import { type CSSProperties, type PointerEvent, useRef, useState } from 'react';
import { flingMs, hasMoved, type Point, type Release, releaseOf, type Sample, type ToastItem, velocityBetween } from '../../lib/toasts';

export interface ToastControls {
  dismiss: (id: number) => void;
  pause: (id: number) => void;
  resume: (id: number) => void;
}

type Fling = Extract<Release, { kind: 'fling' }>;

interface Gesture {
  pointerId: number;
  /** The card's free position at the press. */
  origin: Point;
  press: Point;
  last: Sample;
  velocity: Point;
  moved: boolean;
}

function ToastCard({ item, controls }: { item: ToastItem; controls: ToastControls }) {
  const card = useRef<HTMLDivElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const [free, setFree] = useState<Point | null>(null);
  const [offset, setOffset] = useState<Point>({ x: 0, y: 0 });
  const [fling, setFling] = useState<Fling | null>(null);
  const [dragging, setDragging] = useState(false);

  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || fling) return;
    controls.pause(item.id);
    let origin = free;
    if (!origin) {
      const box = card.current!.getBoundingClientRect();
      origin = { x: box.left, y: box.top };
      setFree(origin);
    }
    const at = { x: e.clientX, y: e.clientY, t: performance.now() };
    gesture.current = { pointerId: e.pointerId, origin, press: at, last: at, velocity: { x: 0, y: 0 }, moved: false };
    card.current!.setPointerCapture?.(e.pointerId);
    setOffset({ x: 0, y: 0 });
    setDragging(true);
  };

  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || g.pointerId !== e.pointerId) return;
    const now = { x: e.clientX, y: e.clientY, t: performance.now() };
    if (hasMoved(g.press, now)) g.moved = true;
    g.velocity = velocityBetween(g.last, now);
    g.last = now;
    setOffset({ x: now.x - g.press.x, y: now.y - g.press.y });
  };

  const onUp = (e: PointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || g.pointerId !== e.pointerId) return;
    gesture.current = null;
    setDragging(false);
    if (card.current?.hasPointerCapture?.(e.pointerId)) card.current.releasePointerCapture(e.pointerId);
    const release = releaseOf(g.moved, g.velocity);
    // From the gesture itself: the last moves may not have been drawn yet.
    const dropped = { x: g.origin.x + e.clientX - g.press.x, y: g.origin.y + e.clientY - g.press.y };
    setOffset({ x: 0, y: 0 });
    if (release.kind === 'click') {
      setFree(null);
      controls.dismiss(item.id);
      return;
    }
    setFree(dropped);
    if (release.kind === 'fling') {
      setFling(release);
      window.setTimeout(() => controls.dismiss(item.id), flingMs);
    } else {
      controls.resume(item.id);
    }
  };

  const style: CSSProperties & Record<string, string | number> = {};
  if (free) {
    style.position = 'fixed';
    style.left = `${free.x + offset.x}px`;
    style.top = `${free.y + offset.y}px`;
  }
  if (fling) {
    style['--fling-x'] = `${fling.dx}px`;
    style['--fling-y'] = `${fling.dy}px`;
    style['--fling-rot'] = `${fling.turn}deg`;
  }
  const states = [free && 'is-free', dragging && 'is-dragging', fling && 'is-flying'].filter(Boolean).join(' ');

  return (
    <div
      ref={card}
      className={states ? `toast ${states}` : 'toast'}
      data-kind={item.kind}
      data-toast-id={item.id}
      style={style}
      onPointerDown={onDown}
      onPointerMove={onMove}
      onPointerUp={onUp}
      onPointerCancel={onUp}
    >
      <span className="toast-dot" aria-hidden="true" />
      <div className="toast-title">{item.title}</div>
      {item.body ? <div className="toast-body">{item.body}</div> : null}
      <span className="toast-timer" aria-hidden="true" />
    </div>
  );
}

export function ToastStack({ toasts, controls }: { toasts: readonly ToastItem[]; controls: ToastControls }) {
  return (
    <div className="toast-stack" role="status" aria-live="polite">
      {toasts.map((t) => (
        <ToastCard key={t.id} item={t} controls={controls} />
      ))}
    </div>
  );
}
