import { useCallback, useEffect, useRef, useState, type PointerEvent } from 'react';
import {
  heldTone,
  releaseKick,
  springSettled,
  springStep,
  type Gauge,
  type LastTone,
  type SpringBounds,
  type ToneRule,
} from '../lib/motion/spring';
import { playTone, resumeAudio, usePrefs } from '../stores/prefs';
import { prefersReducedMotion, runFrames } from './motionSwitches';
import { isScrolling } from './scrollQuiet';

export type GaugePhase = 'idle' | 'pushing' | 'snapping';

type Options = {
  value: number;
  live: boolean;
  gauge: Gauge;
  bounds: SpringBounds;
  tone: ToneRule;
  /** Writes the shown value on the elements; called every frame. */
  draw: (shown: number, velocity: number, held: boolean) => void;
  /** The held value (0..100) under the pointer. */
  heldFrom: (event: PointerEvent<Element>) => number;
};

/** The grab-and-spring behaviour shared by the pushable bars and the ring. */
export function useSpringGauge({ value, live, gauge, bounds, tone, draw, heldFrom }: Options) {
  const { prefs } = usePrefs();
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const drawRef = useRef(draw);
  drawRef.current = draw;
  const state = useRef({ shown: 0, velocity: 0, aim: value, holding: false, snapping: false, still: false });
  // A gauge mounted by a list's scrolling shows its value at once instead of filling in.
  const bornScrolling = useRef(isScrolling());
  const lastTone = useRef<LastTone | null>(null);
  const stopLoop = useRef<(() => void) | null>(null);
  const [phase, setPhase] = useState<GaugePhase>('idle');

  const stop = useCallback(() => {
    stopLoop.current?.();
    stopLoop.current = null;
  }, []);
  const still = () => !prefsRef.current.playful || prefersReducedMotion();
  const paint = () => drawRef.current(state.current.shown, state.current.velocity, state.current.holding);

  const spring = useCallback(() => {
    stop();
    stopLoop.current = runFrames((dt) => {
      const s = state.current;
      const next = springStep({ ...s, dt, bounds, still: false });
      s.shown = next.shown;
      s.velocity = next.velocity;
      if (springSettled(s, s.aim, gauge)) {
        s.shown = s.aim;
        s.velocity = 0;
        paint();
        if (s.snapping) {
          s.snapping = false;
          setPhase('idle');
        }
        stopLoop.current = null;
        return false;
      }
      paint();
      return true;
    });
  }, [bounds, gauge, stop]);

  useEffect(() => {
    const s = state.current;
    s.aim = value;
    if (s.holding) return;
    const atOnce = bornScrolling.current;
    bornScrolling.current = false;
    if (!live || still() || atOnce) {
      stop();
      s.shown = value;
      s.velocity = 0;
      if (s.snapping) {
        s.snapping = false;
        setPhase('idle');
      }
      paint();
      return;
    }
    spring();
  }, [value, live, spring, stop]);

  useEffect(() => stop, [stop]);

  const hold = (event: PointerEvent<Element>) => {
    const s = state.current;
    const held = heldFrom(event);
    s.shown = held;
    s.velocity = 0;
    const prefsNow = prefsRef.current;
    if (prefsNow.sounds) {
      const now = performance.now();
      const t = heldTone(tone, held, now, lastTone.current, prefsNow.volume);
      if (t) {
        lastTone.current = { at: now, value: held };
        playTone(t.frequency, t.volume, t.intensity);
      }
    }
    paint();
  };

  const onPointerDown = (event: PointerEvent<Element>) => {
    if (!live) return;
    event.stopPropagation();
    resumeAudio();
    const s = state.current;
    s.still = still();
    stop();
    s.holding = true;
    s.snapping = false;
    setPhase('pushing');
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic pointer cannot be captured; the hold still works.
    }
    hold(event);
  };

  const onPointerMove = (event: PointerEvent<Element>) => {
    if (state.current.holding) hold(event);
  };

  const onPointerEnd = () => {
    const s = state.current;
    if (!s.holding) return;
    s.holding = false;
    if (s.still || !live) {
      s.shown = s.aim;
      s.velocity = 0;
      setPhase('idle');
      paint();
      return;
    }
    s.snapping = true;
    setPhase('snapping');
    s.velocity = releaseKick(s.velocity, s.aim, s.shown, gauge);
    spring();
  };

  const handlers = {
    onPointerDown,
    onPointerMove,
    onPointerUp: onPointerEnd,
    onPointerCancel: onPointerEnd,
    onClick: (event: { stopPropagation: () => void }) => event.stopPropagation(),
  };
  return { phase, handlers };
}

/** The state class of a gauge's phase ("" at rest). */
export const phaseClass = (phase: GaugePhase) => (phase === 'idle' ? '' : `is-${phase}`);

/** Joins class names, leaving out the empty ones. */
export const classes = (...names: (string | false | null | undefined)[]) => names.filter(Boolean).join(' ');
