import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { eqAims, eqBarCount, eqLook, eqPicture, eqStartHeight, eqStep, eqTone, type EqBar, type EqPointer } from '../lib/motion/equalizer';
import { playTone, resumeAudio, usePrefs } from '../stores/prefs';
import { canvasRatio } from '../lib/motion/orbit';
import { prefersReducedMotion, runFrames, useLoopsHoldStill, watchOnScreen } from './motionSwitches';
import { classes } from './useSpringGauge';

type Look = { gap: number; fill: string[]; hot: string[]; glowColor: string; glowSize: number };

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
  const loopsHeld = useLoopsHoldStill();
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const state = useRef<EqBar[]>([]);
  const lastTones = useRef<number[]>([]);
  const pointer = useRef<EqPointer | null>(null);
  const [held, setHeld] = useState(false);
  const heldRef = useRef(held);
  heldRef.current = held;
  const [hintShown, setHintShown] = useState(hint);

  if (state.current.length !== n) {
    state.current = Array.from({ length: n }, (_, i) => ({ height: eqStartHeight(i), velocity: 0 }));
    lastTones.current = [];
  }

  // One canvas for all the bars: a frame draws them in one go, with no layout or style work. A
  // frame is drawn only when its picture differs from the last one's, and not while the row is
  // out of sight: each drawing has the browser paint the row's box again.
  const drawn = useRef('');
  const onScreen = useRef<() => boolean>(() => true);
  const draw = (holding: boolean, always = false) => {
    const el = canvas.current;
    if (!el || (!always && !onScreen.current())) return;
    const row = el.parentElement!;
    const ratio = el.width / (row.clientWidth + 2 * glowRoom);
    const barWidth = row.clientWidth / state.current.length;
    const picture = eqPicture(state.current, holding, row.clientHeight * ratio, barWidth * ratio);
    if (!always && picture === drawn.current) return;
    drawn.current = picture;
    drawBars(el, state.current, holding);
  };

  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    const fit = () => {
      sizeCanvas(el);
      draw(heldRef.current, true);
    };
    fit();
    const sight = watchOnScreen(el, (shown) => shown && draw(heldRef.current, true));
    onScreen.current = sight.onScreen;
    if (typeof ResizeObserver === 'undefined') return sight.stop;
    const watch = new ResizeObserver(fit);
    watch.observe(el.parentElement!);
    return () => {
      watch.disconnect();
      sight.stop();
    };
  }, [n]);

  // The idle sway is a decorative loop: held still, only a hold moves the bars.
  const swaying = prefs.playful && !loopsHeld;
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
      draw(held);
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
      className={classes('push-eq', className, active && 'is-live', held && 'is-pushing')}
      ref={box}
      role="img"
      aria-label={label}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={release}
      onPointerCancel={release}
      onClick={(event) => event.stopPropagation()}
    >
      <canvas className="push-eq-canvas" ref={canvas} aria-hidden="true" />
      {hint && hintShown ? <span className="push-eq-hint">écrase-moi</span> : null}
    </div>
  );
}

// The canvas reaches this far past the row on every side, so that a bar's glow is not cut.
const glowRoom = 18;
const looks = new WeakMap<HTMLCanvasElement, Look>();

/** Sizes the canvas to its row at up to twice the layout density and reads the bars' look from the style sheet. */
function sizeCanvas(el: HTMLCanvasElement) {
  const row = el.parentElement!;
  const ratio = canvasRatio(window.devicePixelRatio);
  el.width = Math.max(1, Math.round((row.clientWidth + 2 * glowRoom) * ratio));
  el.height = Math.max(1, Math.round((row.clientHeight + 2 * glowRoom) * ratio));
  const style = getComputedStyle(row);
  const read = (name: string) => style.getPropertyValue(name).trim();
  looks.set(el, {
    gap: parseFloat(style.columnGap) || 0,
    fill: [read('--eq-top'), read('--eq-mid'), read('--eq-bottom')],
    hot: [read('--eq-hot-top'), read('--eq-hot-mid'), read('--eq-hot-bottom')],
    glowColor: read('--eq-glow'),
    glowSize: parseFloat(read('--eq-glow-size')) || 0,
  });
}

/**
 * Draws the bars as the row would lay them out: equal widths with the row's gap, standing on its
 * floor, pill-shaped, widened about their middle by their horizontal scale, each with its glow.
 */
function drawBars(el: HTMLCanvasElement, bars: EqBar[], holding: boolean) {
  const look = looks.get(el);
  const ctx = el.getContext('2d');
  if (!look || !ctx) return;
  const row = el.parentElement!;
  const width = row.clientWidth;
  const height = row.clientHeight;
  const ratio = el.width / (width + 2 * glowRoom);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, el.width, el.height);
  const n = bars.length;
  const barWidth = (width - look.gap * (n - 1)) / n;
  if (barWidth <= 0 || height <= 0) return;
  ctx.shadowColor = look.glowColor;
  bars.forEach((bar, i) => {
    const { height: h, scaleX, glow, hot } = eqLook(bar, holding);
    const barHeight = h * height;
    const top = glowRoom + height - barHeight;
    const stops = hot ? look.hot : look.fill;
    ctx.setTransform(ratio * scaleX, 0, 0, ratio, ratio * (glowRoom + i * (barWidth + look.gap) + barWidth / 2), 0);
    const fill = ctx.createLinearGradient(0, top, 0, top + barHeight);
    fill.addColorStop(0, stops[0]!);
    fill.addColorStop(hot ? 0.5 : 0.42, stops[1]!);
    fill.addColorStop(1, stops[2]!);
    ctx.fillStyle = fill;
    ctx.shadowBlur = look.glowSize * glow * ratio;
    ctx.beginPath();
    ctx.roundRect(-barWidth / 2, top, barWidth, barHeight, Math.min(barWidth, barHeight) / 2);
    ctx.fill();
  });
}
