import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { eqAims, eqBarCount, eqLook, eqStartHeight, eqStep, eqTone, type EqBar, type EqPointer } from '../lib/motion/equalizer';
import { playTone, resumeAudio, usePrefs } from '../stores/prefs';
import { prefersReducedMotion, runFrames, useReducedMotion } from './motionSwitches';
import { classes } from './useSpringGauge';

type Props = { className?: string; bars?: number; hint?: boolean; active?: boolean; label?: string };

/** A row of bars that sway on their own and get crushed or lifted under the pointer. */
export function PushEqualizer({
  className,
  bars = 40,
  hint = true,
  active = true,
  label = 'Égaliseur interactif : glisse et écrase les barres',
}: Props) {
  const n = eqBarCount(bars);
  const { prefs } = usePrefs();
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const reduced = useReducedMotion();
  const box = useRef<HTMLDivElement>(null);
  const barEls = useRef<(HTMLSpanElement | null)[]>([]);
  const state = useRef<EqBar[]>([]);
  const lastTones = useRef<number[]>([]);
  const pointer = useRef<EqPointer | null>(null);
  const [held, setHeld] = useState(false);
  const [hintShown, setHintShown] = useState(hint);

  if (state.current.length !== n) {
    state.current = Array.from({ length: n }, (_, i) => ({ height: eqStartHeight(i), velocity: 0 }));
    lastTones.current = [];
  }

  const paint = (holding: boolean) => {
    state.current.forEach((bar, i) => {
      const el = barEls.current[i];
      if (!el) return;
      const look = eqLook(bar, holding);
      el.style.height = `${look.height * 100}%`;
      el.style.transform = `scaleX(${look.scaleX})`;
      el.style.setProperty('--glow', look.glow.toFixed(3));
      el.classList.toggle('is-hot', look.hot);
    });
  };

  useEffect(() => {
    paint(false);
  }, [n]);

  // Reduced motion keeps the idle sway off too: only a hold moves the bars then.
  const swaying = prefs.playful && !reduced;
  useEffect(() => {
    if (!active || !(swaying || held)) return;
    const start = performance.now();
    return runFrames((dt, now) => {
      const p = prefsRef.current;
      const instant = prefersReducedMotion() || (!p.playful && !held);
      const aims = eqAims(n, (now - start) / 1000, p.intensity, swaying, held ? pointer.current : null);
      state.current = state.current.map((bar, i) => {
        const next = eqStep(bar, aims[i]!, dt, instant);
        if (held && p.sounds) {
          const tone = eqTone(i, n, next.velocity, now, lastTones.current[i], p.volume);
          if (tone) {
            lastTones.current[i] = now;
            playTone(tone.frequency, tone.volume, tone.intensity);
          }
        }
        return next;
      });
      paint(held);
      return true;
    }, box.current);
  }, [active, swaying, held, n]);

  const track = (event: PointerEvent<HTMLDivElement>) => {
    const rect = box.current?.getBoundingClientRect();
    if (!rect) return;
    pointer.current = { x: event.clientX - rect.left, y: event.clientY - rect.top, width: rect.width, height: rect.height };
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!active) return;
    event.stopPropagation();
    resumeAudio();
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic pointer cannot be captured; the hold still works.
    }
    track(event);
    setHintShown(false);
    setHeld(true);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (held) track(event);
  };
  const release = () => {
    pointer.current = null;
    setHeld(false);
  };

  return (
    <div
      className={classes('push-eq', className, held && 'is-pushing', !active && 'is-inactive')}
      ref={box}
      role="img"
      aria-label={label}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={release}
      onPointerCancel={release}
      onClick={(event) => event.stopPropagation()}
    >
      {Array.from({ length: n }, (_, i) => (
        <span
          key={i}
          className="push-eq-bar"
          ref={(el) => {
            barEls.current[i] = el;
          }}
        />
      ))}
      {hint && hintShown ? <span className="push-eq-hint">écrase-moi</span> : null}
    </div>
  );
}
