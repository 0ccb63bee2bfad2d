import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type PointerEvent, type RefObject } from 'react';
import {
  auraParticles,
  avatarRgb,
  avatarScale,
  avatarText,
  faceRadius,
  type Rgb,
} from '../lib/motion/aura';
import { canvasRatio } from '../lib/motion/orbit';
import { loopsHoldStill, runFrames, useLoopsHoldStill, watchOnScreen } from './motionSwitches';
import { classes } from './useSpringGauge';

type Props = {
  name: string;
  color: string;
  size?: number;
  pictureUrl?: string | null;
  compact?: boolean;
  className?: string;
  interactive?: boolean;
  paused?: boolean;
};

const rgba = ([r, g, b]: Rgb, a: number) => `rgba(${r}, ${g}, ${b}, ${a})`;
const shade = ([r, g, b]: Rgb, by: number): Rgb =>
  [r, g, b].map((c) => Math.min(255, Math.max(0, c + by))) as Rgb;

type Pointer = { x: number; y: number; inside: boolean; down: boolean };

/**
 * Shrinks the letters' font below the sheet's size until they fit the width the sheet gives them:
 * the display face is wide, and two initials, or a name of ten characters, read whole at every
 * side. Fitted again when the avatar is laid out anew (shown, resized) and when a web face arrives;
 * the avatar is watched, not the letters, whose fitting would resize what is watched.
 */
function useLettersFit(letters: RefObject<HTMLSpanElement | null>, text: string | null) {
  useLayoutEffect(() => {
    const el = letters.current;
    if (!el) return;
    // Widths read to the fraction: whole pixels (scrollWidth) hid an overflow the ellipsis showed.
    const width = () => el.getBoundingClientRect().width;
    const fit = () => {
      el.style.fontSize = '';
      el.style.maxWidth = 'none';
      const need = width();
      el.style.maxWidth = '';
      const room = width();
      if (need <= room + 0.01) return;
      const font = parseFloat(getComputedStyle(el).fontSize);
      el.style.fontSize = `${Math.floor(font * (room / need) * 0.97 * 10) / 10}px`;
    };
    fit();
    if (typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(fit);
    if (el.parentElement) watch.observe(el.parentElement);
    document.fonts?.addEventListener('loadingdone', fit);
    return () => {
      watch.disconnect();
      document.fonts?.removeEventListener('loadingdone', fit);
    };
  }, [letters, text]);
}

/** A person's avatar: a face (picture or coloured sphere) with turning arcs and orbiting particles. */
export function AuraAvatar({
  name,
  color,
  size = 220,
  pictureUrl = null,
  compact = false,
  className,
  interactive = true,
  paused = false,
}: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const pointer = useRef<Pointer>({ x: 0.5, y: 0.5, inside: false, down: false });
  const picture = useRef<HTMLImageElement | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const rgb = avatarRgb(color);
  const rgbKey = rgb.join(',');
  const scale = avatarScale(size, compact);
  const letters = useRef<HTMLSpanElement>(null);
  const text = pictureUrl && !failed ? null : avatarText(name, compact);
  useLettersFit(letters, text);

  useEffect(() => {
    picture.current = null;
    setLoaded(false);
    setFailed(false);
    if (!pictureUrl) return;
    const img = new Image();
    let live = true;
    img.onload = () => {
      if (!live) return;
      picture.current = img;
      setLoaded(true);
    };
    // A failed picture leaves the coloured sphere and its letters.
    img.onerror = () => {
      if (live) setFailed(true);
    };
    img.src = pictureUrl;
    return () => {
      live = false;
    };
  }, [pictureUrl]);

  const reducedMotion = useLoopsHoldStill();
  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext('2d');
    if (!el || !ctx || paused) return;
    const ratio = canvasRatio(window.devicePixelRatio);
    el.width = Math.floor(size * ratio);
    el.height = Math.floor(size * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const particles = auraParticles(scale);
    const tiny = scale === 'tiny';
    const s = size / 220;
    const g = Math.max(1.5, 5.5 * s);
    const r0 = size * faceRadius[scale];
    const c = size / 2;
    const colour = rgbKey.split(',').map(Number) as Rgb;
    let reduced = loopsHoldStill();
    const onVisibility = () => {
      reduced = loopsHoldStill();
    };
    document.addEventListener('visibilitychange', onVisibility);
    const start = performance.now();

    // What does not follow the pointer or the clock is drawn once into a still and stamped each
    // frame: the glow under the face (one per hover and press state) and the face itself, which
    // breathing only scales. Building gradients and filling large shapes is most of a frame's cost.
    const still = (side: number, draw: (pen: CanvasRenderingContext2D) => void): HTMLCanvasElement => {
      const out = document.createElement('canvas');
      out.width = Math.ceil(side * ratio);
      out.height = Math.ceil(side * ratio);
      const pen = out.getContext('2d');
      if (pen) {
        pen.setTransform(ratio, 0, 0, ratio, 0, 0);
        draw(pen);
      }
      return out;
    };
    const unders = new Map<number, HTMLCanvasElement>();
    const under = (h: number, d: number) => {
      const key = h * 2 + d;
      let made = unders.get(key);
      if (!made) {
        made = still(size, (pen) => {
          const halo = pen.createRadialGradient(c, c, 0, c, c, r0 * (2.05 + 0.25 * h));
          halo.addColorStop(0, rgba(colour, 0.32 + 0.2 * h));
          halo.addColorStop(0.45, rgba(colour, 0.1 + 0.08 * h));
          halo.addColorStop(1, rgba(colour, 0));
          pen.fillStyle = halo;
          pen.fillRect(0, 0, size, size);
          pen.fillStyle = `rgba(0, 0, 0, ${0.22 + 0.08 * d})`;
          pen.beginPath();
          pen.arc(c, c + 0.08 * r0, 0.92 * r0, 0, 2 * Math.PI);
          pen.fill();
        });
        unders.set(key, made);
      }
      return made;
    };
    // The face at its largest (breathing in while hovered), scaled down to each frame's radius.
    const faceR = r0 * 1.05;
    const drawFace = (pen: CanvasRenderingContext2D, x: number, y: number, R: number, lx: number, ly: number) => {
      const img = picture.current;
      pen.save();
      pen.beginPath();
      pen.arc(x, y, R, 0, 2 * Math.PI);
      pen.clip();
      if (img) {
        const side = Math.min(img.naturalWidth, img.naturalHeight);
        pen.drawImage(img, (img.naturalWidth - side) / 2, (img.naturalHeight - side) / 2, side, side, x - R, y - R, 2 * R, 2 * R);
        const vignette = pen.createRadialGradient(x, y, R * 0.6, x, y, R);
        vignette.addColorStop(0, rgba(colour, 0));
        vignette.addColorStop(1, rgba(colour, 0.28));
        pen.fillStyle = vignette;
      } else {
        const sphere = pen.createRadialGradient(lx, ly, R * 0.05, x, y, R);
        sphere.addColorStop(0, 'rgba(255, 255, 255, 0.95)');
        sphere.addColorStop(0.18, rgba(shade(colour, 42), 1));
        sphere.addColorStop(0.52, rgba(colour, 1));
        sphere.addColorStop(1, rgba(shade(colour, -48), 1));
        pen.fillStyle = sphere;
      }
      pen.fillRect(x - R, y - R, 2 * R, 2 * R);
      pen.restore();
    };
    let face: HTMLCanvasElement | null = null;
    // The particles' colours, written once rather than for each particle on every frame.
    const trailColour = rgba(colour, 0.35);
    const glowColour = rgba(colour, 0.22);
    const dotColour = rgba(shade(colour, 60), 0.9);

    // Each drawing has the browser paint the avatar's box again: a frame is drawn only once the
    // fastest piece, an arc, has moved a whole device pixel since the last one (or the pointer
    // moved over it), and not while the avatar is out of sight. Its clock moves in those steps.
    let drawnAt = '';
    const sight = watchOnScreen(el, (shown) => {
      if (shown) drawnAt = '';
    });
    const stepFor = (h: number) => 1 / Math.max(1, (1.55 + 1.2 * h) * (r0 * 1.05 + 2.15 * g) * ratio);

    const stop = runFrames((_, now) => {
      const p = pointer.current;
      const h = interactive && p.inside && !reduced ? 1 : 0;
      const d = p.down ? 1 : 0;
      const px = p.x * size;
      const py = p.y * size;
      const step = stepFor(h);
      const steps = Math.floor((now - start) / 1000 / step);
      const at = `${steps}:${h}:${d}${h ? `:${px}:${py}` : ''}`;
      if (!reduced && (at === drawnAt || !sight.onScreen())) return true;
      drawnAt = at;
      const t = steps * step;
      ctx.clearRect(0, 0, size, size);
      ctx.drawImage(under(h, d), 0, 0, size * ratio, size * ratio, 0, 0, size, size);

      const breathe = reduced ? 1 : 1 + Math.sin(1.6 * t) * 0.018 + 0.03 * h;
      const R = r0 * breathe * (1 - 0.04 * d);
      if (h && !picture.current) {
        // The highlight follows the pointer: this face is drawn afresh.
        drawFace(ctx, c, c, R, px, py);
      } else {
        face ??= still(2 * faceR, (pen) => drawFace(pen, faceR, faceR, faceR, faceR - faceR * 0.35, faceR - faceR * 0.4));
        ctx.drawImage(face, 0, 0, 2 * faceR * ratio, 2 * faceR * ratio, c - R, c - R, 2 * R, 2 * R);
      }

      ctx.lineCap = 'round';
      ctx.strokeStyle = rgba(colour, 0.45 + 0.25 * h);
      ctx.lineWidth = Math.max(1, 1.6 * s);
      ctx.beginPath();
      ctx.arc(c, c, R + 0.35 * g, 0, 2 * Math.PI);
      ctx.stroke();

      const turn = reduced ? 0 : t;
      ctx.strokeStyle = 'rgba(255, 255, 255, 0.8)';
      ctx.beginPath();
      const a1 = turn * (1.55 + 1.2 * h);
      ctx.arc(c, c, R + g, a1, a1 + 1.25);
      ctx.stroke();
      ctx.strokeStyle = rgba(colour, 0.9);
      ctx.beginPath();
      const a2 = -turn * (1.1 + 0.8 * h);
      ctx.arc(c, c, R + 1.55 * g, a2, a2 + 0.85);
      ctx.stroke();
      if (!tiny) {
        ctx.save();
        ctx.setLineDash([2 * s + 1, 4 * s + 2]);
        ctx.strokeStyle = rgba(colour, 0.35);
        ctx.beginPath();
        ctx.arc(c, c, R + 2.15 * g, a1 * 0.5, a1 * 0.5 + 1.4 * Math.PI);
        ctx.stroke();
        ctx.restore();
      }

      const reach = 36 + 70 * s;
      for (const q of particles) {
        let angle = q.base + turn * q.speed * (1 + 0.55 * h);
        const wobble = reduced ? 0 : Math.sin(2.4 * t + q.phase) * 0.02;
        let radius = (q.orbit + wobble) * size * (0.92 + 0.06 * h);
        if (h) {
          const qx = c + Math.cos(angle) * radius;
          const qy = c + Math.sin(angle) * radius;
          const distance = Math.hypot(px - qx, py - qy);
          if (distance > 0 && distance < reach) {
            const push = (1 - distance / reach) * (14 + 12 * s);
            radius += ((px - qx) / distance) * push * 0.18;
            angle += ((py - qy) / distance) * push * 0.0025;
          }
        }
        const x = c + Math.cos(angle) * radius;
        const y = c + Math.sin(angle) * radius;
        if (!tiny && !reduced) {
          ctx.strokeStyle = trailColour;
          ctx.lineWidth = q.size;
          ctx.beginPath();
          ctx.arc(c, c, radius, angle - q.trail * 6, angle);
          ctx.stroke();
        }
        // The glow is a faint wider disc: canvas shadows cost too much per particle.
        const dot = q.size * (2 + 0.5 * h) * 0.5;
        ctx.fillStyle = glowColour;
        ctx.beginPath();
        ctx.arc(x, y, dot * 2.4, 0, 2 * Math.PI);
        ctx.fill();
        ctx.fillStyle = dotColour;
        ctx.beginPath();
        ctx.arc(x, y, dot, 0, 2 * Math.PI);
        ctx.fill();
      }

      if (h) {
        const light = ctx.createRadialGradient(px, py, 0, px, py, 18 + 28 * s);
        light.addColorStop(0, 'rgba(255, 255, 255, 0.35)');
        light.addColorStop(0.5, rgba(colour, 0.18));
        light.addColorStop(1, rgba(colour, 0));
        ctx.fillStyle = light;
        ctx.fillRect(0, 0, size, size);
      }
      // Loops held still: one still picture, no frame loop.
      return !reduced;
    }, el);
    return () => {
      stop();
      sight.stop();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [size, scale, rgbKey, interactive, paused, loaded, reducedMotion]);

  const track = (event: PointerEvent<HTMLDivElement>, patch: Partial<Pointer>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    Object.assign(pointer.current, {
      x: rect.width ? (event.clientX - rect.left) / rect.width : 0.5,
      y: rect.height ? (event.clientY - rect.top) / rect.height : 0.5,
      ...patch,
    });
  };

  const style = { '--aura-size': `${size}px`, '--aura-color': rgba(rgb, 1) } as CSSProperties;
  return (
    <div
      className={classes('profile-aura', className, compact && 'is-compact', !interactive && 'is-static', loaded && 'has-picture')}
      style={style}
      role="img"
      aria-label={`Avatar de ${name}`}
      onPointerMove={(e) => track(e, { inside: true })}
      onPointerEnter={(e) => track(e, { inside: true })}
      onPointerLeave={(e) => track(e, { inside: false, down: false })}
      onPointerDown={(e) => track(e, { down: true })}
      onPointerUp={(e) => track(e, { down: false })}
    >
      <span className="profile-aura-ring" aria-hidden="true" />
      <canvas ref={canvas} style={{ width: size, height: size }} aria-hidden="true" />
      {/* Without a picture, or with one that cannot load, the letters show on the sphere. */}
      {text === null ? null : (
        <span ref={letters} className="profile-aura-text" aria-hidden="true">
          {text}
        </span>
      )}
      {compact ? null : (
        <span className="profile-aura-hint" aria-hidden="true">
          bouge le curseur
        </span>
      )}
    </div>
  );
}
