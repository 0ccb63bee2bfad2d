// The drawn cursor: a glow that trails the pointer, a ring that closes on what it hovers and a
// dot on the pointer. One loop per page: a stale mount sees its generation has passed and stops.

import { useEffect, useRef } from 'react';
import { useReducedMotion } from '../motionSwitches';
import { type Box, cursorSettled, cursorStart, cursorStep, cursorTargetSelector, glowScale, type Point } from '../../lib/cursor';

let generation = 0;

const translate = (p: Point, scale: number) => `translate3d(${p.x}px, ${p.y}px, 0) scale(${scale})`;

export function MagneticCursor() {
  const glow = useRef<HTMLDivElement>(null);
  const ring = useRef<HTMLDivElement>(null);
  const dot = useRef<HTMLDivElement>(null);
  const reduced = useReducedMotion();

  useEffect(() => {
    const mine = ++generation;
    // Held here: the refs are emptied on unmount before this effect's cleanup runs.
    const pieces = [glow.current!, ring.current!, dot.current!];
    const [glowEl, ringEl, dotEl] = pieces;
    // Leftovers of an earlier mount never show beside this one.
    document.querySelectorAll<HTMLElement>('.fx-cursor-glow, .fx-cursor-ring, .fx-cursor-dot, canvas.fx-cursor-canvas').forEach((el) => {
      if (!pieces.includes(el as HTMLDivElement)) el.style.display = 'none';
    });
    for (const el of pieces) el.style.display = reduced ? 'none' : '';
    if (reduced) return () => void generation++;

    let state = cursorStart(window.innerWidth, window.innerHeight);
    let pointer: Point = { ...state.ring };
    let target: Element | null = null;
    let wasHot = false;
    let frame = 0;

    const onPointer = (e: PointerEvent) => {
      pointer = { x: e.clientX, y: e.clientY };
      target = e.target instanceof Element ? e.target.closest(cursorTargetSelector) : null;
      start();
    };
    const onLeave = () => {
      target = null;
      start();
    };
    const tick = () => {
      frame = 0;
      if (generation !== mine || document.hidden) return;
      const box: Box | null = target && target.isConnected ? target.getBoundingClientRect() : null;
      const next = cursorStep(state, pointer, box);
      const hotChanged = next.hot !== wasHot;
      wasHot = next.hot;
      const before = state;
      state = next;
      ringEl.style.transform = translate(next.ring, next.scale);
      glowEl.style.transform = translate(next.glow, glowScale(next.hot));
      dotEl.style.transform = translate(pointer, 1);
      for (const el of pieces) el.classList.toggle('is-hot', next.hot);
      // At rest the loop waits for the pointer (or a scroll moving the target under it).
      if (!cursorSettled(before, next) || hotChanged) frame = requestAnimationFrame(tick);
    };
    const start = () => {
      if (!frame && !document.hidden) frame = requestAnimationFrame(tick);
    };
    const onVisibility = () => {
      if (document.hidden) {
        cancelAnimationFrame(frame);
        frame = 0;
      } else start();
    };

    window.addEventListener('pointermove', onPointer, { passive: true });
    window.addEventListener('pointerdown', onPointer, { passive: true });
    document.documentElement.addEventListener('pointerleave', onLeave);
    document.addEventListener('visibilitychange', onVisibility);
    document.addEventListener('scroll', start, { capture: true, passive: true });
    start();
    return () => {
      generation++;
      cancelAnimationFrame(frame);
      window.removeEventListener('pointermove', onPointer);
      window.removeEventListener('pointerdown', onPointer);
      document.documentElement.removeEventListener('pointerleave', onLeave);
      document.removeEventListener('visibilitychange', onVisibility);
      document.removeEventListener('scroll', start, { capture: true });
    };
  }, [reduced]);

  return (
    <>
      <div ref={glow} className="fx-cursor-glow" aria-hidden="true" />
      <div ref={ring} className="fx-cursor-ring" aria-hidden="true" />
      <div ref={dot} className="fx-cursor-dot" aria-hidden="true" />
    </>
  );
}
