// The effects layer around the whole interface: toasts and the flash for every screen (useFx),
// the press feedback with its ripples, and the drawn cursor. Every effect follows the
// preferences, read through a live reference so a change rebuilds no callback.

import { createContext, type ReactNode, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { pushToast, resumeDelay, type ToastInput, type ToastItem } from '../../lib/toasts';
import { playPoc, resumeAudio, usePrefs } from '../../stores/prefs';
import { MagneticCursor } from './MagneticCursor';
import { type ToastControls, ToastStack } from './ToastStack';

export interface Fx {
  toast: (item: ToastInput) => void;
  flash: () => void;
}

const noFx: Fx = { toast: () => {}, flash: () => {} };

const FxContext = createContext<Fx>(noFx);

/** Outside the provider both do nothing. */
export const useFx = (): Fx => useContext(FxContext);

/** What a press gives the acting state to. */
const pressableSelector = 'button, .folder-row, .module-card, .triage-folder-btn, .kpi';

const flashMs = 520;
const actingMs = 420;
const rippleMs = 580;

interface Ripple {
  id: number;
  x: number;
  y: number;
}

export function FxProvider({ children }: { children: ReactNode }) {
  const { prefs } = usePrefs();
  const live = useRef(prefs);
  live.current = prefs;

  const [toasts, setToasts] = useState<ToastItem[]>([]);
  const [ripples, setRipples] = useState<Ripple[]>([]);
  const [flashOn, setFlashOn] = useState(false);
  const list = useRef<ToastItem[]>([]);
  const timers = useRef(new Map<number, number>());
  const nextId = useRef(1);
  const flashTimer = useRef(0);
  // A flow that ends after the provider has gone (a command answered late) must not start timers.
  const mounted = useRef(true);

  const fx = useMemo(() => {
    const stopTimer = (id: number) => {
      window.clearTimeout(timers.current.get(id));
      timers.current.delete(id);
    };
    const show = (next: ToastItem[]) => {
      list.current = next;
      setToasts(next);
    };
    const dismiss = (id: number) => {
      stopTimer(id);
      show(list.current.filter((t) => t.id !== id));
    };
    const startTimer = (id: number, ms: number) => {
      stopTimer(id);
      timers.current.set(id, window.setTimeout(() => dismiss(id), ms));
    };
    const controls: ToastControls = {
      dismiss,
      pause: stopTimer,
      resume: (id) => startTimer(id, resumeDelay(live.current.toastMs)),
    };
    const api: Fx = {
      toast(input) {
        if (!mounted.current) return;
        const p = live.current;
        if (p.sounds) playPoc(input.kind, p.volume);
        if (!p.toasts) return;
        const item = { ...input, id: nextId.current++ };
        const next = pushToast(list.current, item);
        for (const gone of list.current) if (!next.includes(gone)) stopTimer(gone.id);
        show(next);
        startTimer(item.id, p.toastMs);
      },
      flash() {
        if (!mounted.current || !live.current.particles) return;
        window.clearTimeout(flashTimer.current);
        setFlashOn(true);
        flashTimer.current = window.setTimeout(() => setFlashOn(false), flashMs);
      },
    };
    return { api, controls };
  }, []);

  useEffect(() => {
    const acting = new Map<Element, number>();
    const fading = new Set<number>();
    const onPress = (e: PointerEvent) => {
      resumeAudio();
      const el = e.target instanceof Element ? e.target.closest(pressableSelector) : null;
      if (!el || el.closest('.toast')) return;
      window.clearTimeout(acting.get(el));
      el.classList.remove('is-acting');
      void (el as HTMLElement).offsetWidth; // restarts the pop when pressed again
      el.classList.add('is-acting');
      acting.set(el, window.setTimeout(() => {
        el.classList.remove('is-acting');
        acting.delete(el);
      }, actingMs));
      if (!live.current.particles) return;
      const ripple = { id: nextId.current++, x: e.clientX, y: e.clientY };
      setRipples((rs) => [...rs, ripple]);
      const fade = window.setTimeout(() => {
        fading.delete(fade);
        setRipples((rs) => rs.filter((r) => r.id !== ripple.id));
      }, rippleMs);
      fading.add(fade);
    };
    window.addEventListener('pointerdown', onPress, true);
    const pending = timers.current;
    mounted.current = true;
    return () => {
      mounted.current = false;
      window.removeEventListener('pointerdown', onPress, true);
      acting.forEach((t) => window.clearTimeout(t));
      fading.forEach((t) => window.clearTimeout(t));
      pending.forEach((t) => window.clearTimeout(t));
      window.clearTimeout(flashTimer.current);
    };
  }, []);

  return (
    <FxContext.Provider value={fx.api}>
      {children}
      {prefs.cursor ? <MagneticCursor /> : null}
      <div className={flashOn ? 'fx-flash is-on' : 'fx-flash'} aria-hidden="true" />
      <div className="fx-ripples" aria-hidden="true">
        {ripples.map((r) => (
          <span key={r.id} className="fx-ripple" style={{ left: r.x, top: r.y }} />
        ))}
      </div>
      {prefs.toasts ? <ToastStack toasts={toasts} controls={fx.controls} /> : null}
    </FxContext.Provider>
  );
}
