import { useEffect, useRef } from 'react';
import { canvasRatio } from '../lib/motion/orbit';
import { runFrames, useLoopsHoldStill } from './motionSwitches';

// The floor is a grid of cells tilted back in perspective, running toward the viewer by one cell
// every `runMs`. Drawn on a canvas that projects the lines itself, it reaches the screen as one
// flat picture: no tilted plane and no mask for the compositor to draw on every frame.
const cell = 48;
const tilt = (68 * Math.PI) / 180;
const depth = 420;
const runMs = 8000;
// The lines fade out from the floor's bottom to this share of its height.
const fadeTo = 0.78;
// A redraw waits until the lines have run this far (px along the floor).
const step = 0.2;

type Colours = { across: string; along: string };

/** Draws the grid as a plane tilted about the floor's top edge and seen from its middle. */
export function drawFloor(ctx: CanvasRenderingContext2D, width: number, height: number, ratio: number, run: number, colours: Colours) {
  const cos = Math.cos(tilt);
  const sin = Math.sin(tilt);
  const scale = (y: number) => depth / (depth - y * sin);
  const at = (x: number, y: number): [number, number] => [width / 2 + x * scale(y), height / 2 + (y * cos - height / 2) * scale(y)];
  const quad = (x0: number, x1: number, y0: number, y1: number) => {
    ctx.beginPath();
    ctx.moveTo(...at(x0, y0));
    ctx.lineTo(...at(x1, y0));
    ctx.lineTo(...at(x1, y1));
    ctx.lineTo(...at(x0, y1));
    ctx.fill();
  };
  ctx.clearRect(0, 0, width, height);
  // The plane is twice the floor's width and height, its top edge on the floor's top edge; past
  // the floor's bottom (or behind the viewer) nothing shows.
  const bottom = height * depth / (depth * cos + (height / 2) * sin);
  const end = Math.min(2 * height + run, bottom + cell, (0.98 * depth) / sin);
  ctx.fillStyle = colours.along;
  for (let u = 0; u <= 2 * width; u += cell) quad(u - width, u - width + 1, run, end);
  // A line across the floor is 1 px of the plane, far less once tilted: it is drawn as a whole
  // pixel row, crisp, as a tilted grid of 1 px lines shows it.
  ctx.fillStyle = colours.across;
  for (let v = run; v < end; v += cell) {
    const [left, top] = at(-width, v);
    const [right, under] = at(width, v + 1);
    const row = Math.floor(top * ratio) / ratio;
    ctx.fillRect(left, row, right - left, Math.max(1 / ratio, under - top));
  }
  ctx.globalCompositeOperation = 'destination-in';
  const fade = ctx.createLinearGradient(0, height, 0, height * (1 - fadeTo));
  fade.addColorStop(0, '#000');
  fade.addColorStop(1, 'transparent');
  ctx.fillStyle = fade;
  ctx.fillRect(0, 0, width, height);
  ctx.globalCompositeOperation = 'source-over';
}

/** The perspective floor under the home's header; decorative. */
export function CyberFloor() {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const reduced = useLoopsHoldStill();

  useEffect(() => {
    const floor = box.current;
    const el = canvas.current;
    const ctx = el?.getContext('2d');
    if (!floor || !el || !ctx) return;
    // Without a canvas to draw on, the style sheet's own tilted grid stands in.
    floor.classList.add('is-drawn');
    const style = getComputedStyle(floor);
    const colours = { across: style.getPropertyValue('--floor-across').trim(), along: style.getPropertyValue('--floor-along').trim() };
    let run = 0;
    let size = { width: 1, height: 1 };
    let drawn = -1;
    const draw = () => {
      const ratio = el.width / size.width;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      drawFloor(ctx, size.width, size.height, ratio, run, colours);
      drawn = run;
    };
    const fit = () => {
      const ratio = canvasRatio(window.devicePixelRatio);
      const box = floor.getBoundingClientRect();
      size = { width: Math.max(1, box.width), height: Math.max(1, box.height) };
      el.width = Math.round(size.width * ratio);
      el.height = Math.round(size.height * ratio);
      draw();
    };
    fit();
    const watch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(fit);
    watch?.observe(floor);
    const start = performance.now();
    const stop = reduced
      ? () => {}
      : runFrames((_, now) => {
          run = (((now - start) % runMs) / runMs) * cell;
          if (Math.abs(run - drawn) >= step) draw();
          return true;
        }, floor);
    return () => {
      stop();
      watch?.disconnect();
      floor.classList.remove('is-drawn');
    };
  }, [reduced]);

  return (
    <div className="cyber-floor" ref={box} aria-hidden="true">
      <canvas className="cyber-floor-canvas" ref={canvas} />
    </div>
  );
}
