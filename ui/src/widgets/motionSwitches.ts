import { useEffect, useState } from 'react';
import { paintsWithoutGpu } from '../software-paint';

const reducedQuery = '(prefers-reduced-motion: reduce)';

/** Whether the system asks for reduced motion right now (widgets read it again when a push starts). */
export function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(reducedQuery).matches;
}

/** The system's reduced-motion request, following its changes. */
export function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(prefersReducedMotion);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(reducedQuery);
    const update = () => setReduced(query.matches);
    update();
    query.addEventListener('change', update);
    return () => query.removeEventListener('change', update);
  }, []);
  return reduced;
}

/** Whether the decorative loops a widget draws itself hold still: under reduced motion, and where
 *  the window draws without a GPU (as the style sheet holds its own loops there). */
export const loopsHoldStill = (): boolean => prefersReducedMotion() || paintsWithoutGpu();

/** `loopsHoldStill`, following the system's reduced-motion request. */
export function useLoopsHoldStill(): boolean {
  return useReducedMotion() || paintsWithoutGpu();
}

/** Whether the page is shown (a hidden document runs no widget animation). */
export function useDocumentVisible(): boolean {
  const [visible, setVisible] = useState(() => typeof document === 'undefined' || !document.hidden);
  useEffect(() => {
    const update = () => setVisible(!document.hidden);
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}

/**
 * Runs `frame(dt, now)` on every animation frame until it returns false or the returned stop is called.
 * Frames pause while the document is hidden and resume with a fresh clock when it shows again; with
 * `shownOn`, they also do nothing while that element is not rendered (its screen hidden but mounted).
 */
export function runFrames(frame: (dt: number, now: number) => boolean, shownOn?: HTMLElement | null): () => void {
  let handle = 0;
  let last = 0;
  let stopped = false;
  const tick = (now: number) => {
    handle = 0;
    if (stopped) return;
    if (document.hidden) return;
    if (shownOn && shownOn.offsetParent === null) {
      last = 0;
      handle = requestAnimationFrame(tick);
      return;
    }
    const dt = last ? (now - last) / 1000 : 0;
    last = now;
    if (frame(dt, now)) handle = requestAnimationFrame(tick);
    else stop();
  };
  const onVisibility = () => {
    if (stopped || document.hidden || handle) return;
    last = 0;
    handle = requestAnimationFrame(tick);
  };
  const stop = () => {
    stopped = true;
    if (handle) cancelAnimationFrame(handle);
    handle = 0;
    document.removeEventListener('visibilitychange', onVisibility);
  };
  document.addEventListener('visibilitychange', onVisibility);
  handle = requestAnimationFrame(tick);
  return stop;
}

/** Runs `tick` every `ms` while the document is shown; gives the stop. */
export function runTicker(ms: number, tick: () => void): () => void {
  let timer = 0;
  const start = () => {
    if (!timer && !document.hidden) timer = window.setInterval(tick, ms);
  };
  const pause = () => {
    window.clearInterval(timer);
    timer = 0;
  };
  const onVisibility = () => (document.hidden ? pause() : start());
  document.addEventListener('visibilitychange', onVisibility);
  start();
  return () => {
    pause();
    document.removeEventListener('visibilitychange', onVisibility);
  };
}

/**
 * Whether `el` lies in the view (scrolled out or clipped away, a canvas need not draw); true
 * until the browser first says, and always where it cannot tell. `changed` runs on each change.
 */
export function watchOnScreen(el: Element, changed: (onScreen: boolean) => void = () => {}): { onScreen: () => boolean; stop: () => void } {
  let shown = true;
  if (typeof IntersectionObserver === 'undefined') return { onScreen: () => true, stop: () => {} };
  const watch = new IntersectionObserver((entries) => {
    const next = entries[entries.length - 1]!.isIntersecting;
    if (next === shown) return;
    shown = next;
    changed(shown);
  });
  watch.observe(el);
  return { onScreen: () => shown, stop: () => watch.disconnect() };
}
