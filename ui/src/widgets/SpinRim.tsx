import { useEffect, useRef } from 'react';
import { canvasRatio } from '../lib/motion/orbit';
import { rimLightStops, rimStartAngle } from '../lib/motion/rim';
import { runFrames } from './motionSwitches';

// The ring is cut into four straight edges and four corners, each holding its own copy of the light
// turned about the surface's centre: an edge only clips its copy to a 1 px strip, and only the small
// corners are masked, so the compositor never draws a surface-sized masked layer on each frame.
const pieces = ['top', 'right', 'bottom', 'left', 'top-left', 'top-right', 'bottom-right', 'bottom-left'];

/**
 * The 1 px rotating light of a spin-border surface; its level comes from the surface's class.
 * `drawn` paints it on a canvas instead, for a surface that tilts: under a 3D turn, each piece's
 * clip is no longer square to the screen, and a compositor without a GPU drew every piece apart,
 * then onto the card, on every frame.
 */
export function SpinRim({ className, drawn = false }: { className?: string; drawn?: boolean }) {
  const rimClass = className ? `spin-rim ${className}` : 'spin-rim';
  if (drawn) return <DrawnRim className={rimClass} />;
  return (
    <i className={rimClass} aria-hidden="true">
      {pieces.map((piece) => (
        <i key={piece} className={`spin-rim-piece is-${piece}`}>
          <i className="spin-rim-light" />
        </i>
      ))}
    </i>
  );
}

/**
 * The ring stroked on a canvas the rim's size. Its turn is the one the style sheet gives the
 * pieces' light: an unseen light (the clock) keeps that animation, so whatever holds, stops or
 * hides the light (the effect switches, reduced motion, a scrolling list) holds the drawing too,
 * and a frame is drawn only when the turn has moved.
 */
function DrawnRim({ className }: { className: string }) {
  const rim = useRef<HTMLElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const clock = useRef<HTMLElement>(null);

  useEffect(() => {
    const box = rim.current;
    const el = canvas.current;
    const light = clock.current;
    const ctx = el?.getContext('2d');
    if (!box || !el || !light || !ctx) return;
    let size = { width: 0, height: 0, radius: 0 };
    let stops: [number, string][] = [];
    let drawn: number | null = null;
    const spin = () => light.getAnimations().find((a) => (a as CSSAnimation).animationName === 'spin-rotate');
    const turnOf = (animation: Animation | undefined) => animation?.effect?.getComputedTiming().progress ?? 0;
    const draw = (progress: number) => {
      drawn = progress;
      const { width, height, radius } = size;
      const ratio = el.width / Math.max(1, width);
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, width, height);
      if (width < 2 || height < 2) return;
      const gradient = ctx.createConicGradient(rimStartAngle(progress), width / 2, height / 2);
      for (const [offset, color] of stops) gradient.addColorStop(offset, color);
      ctx.strokeStyle = gradient;
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.roundRect(0.5, 0.5, width - 1, height - 1, Math.max(0, Math.min(radius, width / 2, height / 2) - 0.5));
      ctx.stroke();
    };
    const fit = () => {
      // A rim hidden (its effect switched off) keeps its picture for when it shows again.
      if (box.offsetWidth === 0 || box.offsetHeight === 0) return;
      const ratio = canvasRatio(window.devicePixelRatio);
      size = { width: box.offsetWidth, height: box.offsetHeight, radius: parseFloat(getComputedStyle(box).borderTopLeftRadius) || 0 };
      // The light's colours are read here, not on every frame of the turn.
      const style = getComputedStyle(el);
      stops = rimLightStops({ gold: style.color, accent: style.borderTopColor });
      el.width = Math.max(1, Math.round(size.width * ratio));
      el.height = Math.max(1, Math.round(size.height * ratio));
      draw(turnOf(spin()));
    };
    fit();
    const watch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(fit);
    watch?.observe(box);
    // The frames run while the light has its turn (held or not); without one (every effect off,
    // reduced motion) the light stands at its start, and they run again once the turn starts.
    let stop = () => {};
    const follow = () => {
      stop();
      stop = runFrames(() => {
        const animation = spin();
        const progress = turnOf(animation);
        if (progress !== drawn) draw(progress);
        return animation !== undefined;
      }, box);
    };
    follow();
    light.addEventListener('animationstart', follow);
    return () => {
      stop();
      light.removeEventListener('animationstart', follow);
      watch?.disconnect();
    };
  }, []);

  return (
    <i className={className} ref={rim} aria-hidden="true">
      <canvas className="spin-rim-canvas" ref={canvas} />
      <i className="spin-rim-light spin-rim-clock" ref={clock} />
    </i>
  );
}
