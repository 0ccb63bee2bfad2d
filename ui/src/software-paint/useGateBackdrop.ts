import { useEffect, useState, type RefObject } from 'react';
import { runInSlices } from '../core/frames';
import { blurPixels, type BlurLook } from './gateBackdropBlur';
import { leftToRightStops } from './gateBackdropGradients';

// Where the window paints without a GPU, a blur filter is computed again, with everything under
// it, each time anything over it moves: behind the gate, the orbs and the spotlight had the whole
// blurred copy of the home computed again a few times a second. A copy that never moves can
// instead be painted once into a picture: its boxes and letters drawn sharp on a canvas from where
// the page laid them out, then blurred there as its style sheet's filter and opacity would.
// What it draws: backgrounds and borders (rounded), and letters in their colour or their
// left-to-right gradient, which is what the copy holds.

interface Origin {
  x: number;
  y: number;
}

/** The look the copy's style sheet gives it: --picture-blur, --picture-saturate, --picture-opacity. */
function lookOf(copy: HTMLElement): BlurLook {
  const style = getComputedStyle(copy);
  const read = (name: string, otherwise: number) => {
    const value = Number.parseFloat(style.getPropertyValue(name));
    return Number.isFinite(value) ? value : otherwise;
  };
  return { sigma: read('--picture-blur', 0), saturate: read('--picture-saturate', 1), opacity: read('--picture-opacity', 1) };
}

/** Whether a colour as a canvas reads it is transparent; it is left as the canvas's fill. */
function clear(ctx: CanvasRenderingContext2D, color: string): boolean {
  ctx.fillStyle = color;
  return ctx.fillStyle === 'rgba(0, 0, 0, 0)';
}

function roundedBox(ctx: CanvasRenderingContext2D, rect: DOMRect, origin: Origin, inset: number, radius: number) {
  ctx.beginPath();
  const width = rect.width - 2 * inset;
  const height = rect.height - 2 * inset;
  ctx.roundRect(rect.left - origin.x + inset, rect.top - origin.y + inset, width, height, Math.max(0, Math.min(radius - inset, width / 2, height / 2)));
}

function paintBox(ctx: CanvasRenderingContext2D, style: CSSStyleDeclaration, rect: DOMRect, origin: Origin) {
  const radius = Number.parseFloat(style.borderTopLeftRadius) || 0;
  if (style.backgroundClip !== 'text' && !clear(ctx, style.backgroundColor)) {
    roundedBox(ctx, rect, origin, 0, radius);
    ctx.fill(); // in the background colour, which `clear` left as the fill
  }
  const border = Number.parseFloat(style.borderTopWidth) || 0;
  if (border > 0 && style.borderTopStyle !== 'none' && !clear(ctx, style.borderTopColor)) {
    ctx.strokeStyle = style.borderTopColor;
    ctx.lineWidth = border;
    roundedBox(ctx, rect, origin, border / 2, radius);
    ctx.stroke();
  }
}

/** The letters' paint: their colour, or the gradient their box's background clips to them. */
function letterPaint(ctx: CanvasRenderingContext2D, style: CSSStyleDeclaration, rect: DOMRect, origin: Origin): string | CanvasGradient {
  const clipped = style.backgroundClip === 'text' || style.getPropertyValue('-webkit-background-clip') === 'text';
  const stops = clipped ? leftToRightStops(style.backgroundImage) : null;
  if (!stops) return style.color;
  // The background is its size's share of the box wide, placed at its position's share of the room left.
  const size = style.backgroundSize.split(' ')[0];
  const width = size.endsWith('%') ? (Number.parseFloat(size) / 100) * rect.width : Number.parseFloat(size) || rect.width;
  const position = style.backgroundPositionX;
  const offset = position.endsWith('%') ? ((rect.width - width) * Number.parseFloat(position)) / 100 : Number.parseFloat(position) || 0;
  const start = rect.left - origin.x + offset;
  const gradient = ctx.createLinearGradient(start, 0, start + width, 0);
  for (const stop of stops) gradient.addColorStop(Math.min(1, Math.max(0, stop.at)), stop.color);
  return gradient;
}

/** Each letter of `text` where the page laid it out, so that spacing, kerning and line breaks are the page's. */
function paintLetters(ctx: CanvasRenderingContext2D, text: Text, style: CSSStyleDeclaration, paint: string | CanvasGradient, origin: Origin) {
  ctx.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  ctx.fillStyle = paint;
  const ascent = ctx.measureText(text.data).fontBoundingBoxAscent;
  const upper = style.textTransform === 'uppercase';
  const range = document.createRange();
  let at = 0;
  for (const letter of text.data) {
    const end = at + letter.length;
    if (letter.trim()) {
      range.setStart(text, at);
      range.setEnd(text, end);
      const box = range.getClientRects()[0];
      if (box) ctx.fillText(upper ? letter.toUpperCase() : letter, box.left - origin.x, box.top - origin.y + ascent);
    }
    at = end;
  }
}

/** Paints `copy` sharp onto `ctx`, whose top left corner is `origin` in the page; returns the boxes it covers. */
function paintSharp(ctx: CanvasRenderingContext2D, copy: HTMLElement, origin: Origin): DOMRect[] {
  const covered: DOMRect[] = [];
  for (const element of [copy, ...copy.querySelectorAll('*')]) {
    const rect = element.getBoundingClientRect();
    if (rect.width <= 0 || rect.height <= 0) continue;
    covered.push(rect);
    const style = getComputedStyle(element);
    paintBox(ctx, style, rect, origin);
    const texts = [...element.childNodes].filter((node): node is Text => node instanceof Text && node.data.trim() !== '');
    if (texts.length === 0) continue;
    const paint = letterPaint(ctx, style, rect, origin);
    for (const text of texts) paintLetters(ctx, text, style, paint, origin);
  }
  return covered;
}

/**
 * The part of the picture, in its pixels (`scale` to a page pixel), that the blur reaches: the
 * boxes painted, widened by three deviations, within the picture.
 */
function reach(covered: DOMRect[], origin: Origin, scale: number, sigma: number, width: number, height: number) {
  const margin = Math.ceil(3 * sigma);
  const left = Math.max(0, Math.floor(Math.min(...covered.map((r) => r.left - origin.x)) * scale) - margin);
  const top = Math.max(0, Math.floor(Math.min(...covered.map((r) => r.top - origin.y)) * scale) - margin);
  const right = Math.min(width, Math.ceil(Math.max(...covered.map((r) => r.right - origin.x)) * scale) + margin);
  const bottom = Math.min(height, Math.ceil(Math.max(...covered.map((r) => r.bottom - origin.y)) * scale) + margin);
  return { left, top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

/**
 * Paints the still `copy` once, blurred, into `canvas`, which covers the padding box of the copy's
 * parent: again when that box changes size or the effects' Perf setting changes the look. Until
 * the first picture is there, and wherever a canvas cannot do it, it answers false and the copy
 * keeps its own filter.
 */
export function useGateBackdrop(copy: RefObject<HTMLElement | null>, canvas: RefObject<HTMLCanvasElement | null>, active: boolean): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    const source = copy.current;
    const target = canvas.current;
    const area = source?.parentElement;
    if (!active || !source || !target || !area) return;
    let run = 0;
    let wait = 0;
    const draw = async () => {
      const mine = ++run;
      await document.fonts.ready;
      if (mine !== run) return;
      // A wide blur leaves no detail finer than a few pixels: it is computed on a picture that
      // many times smaller (its deviation some 4 of its pixels), then drawn to size, smoothed.
      const pixelRatio = window.devicePixelRatio || 1;
      const pageLook = lookOf(source);
      const shrink = Math.max(1, Math.floor((pageLook.sigma * pixelRatio) / 4));
      const scale = pixelRatio / shrink;
      const look = { ...pageLook, sigma: pageLook.sigma * scale };
      const box = area.getBoundingClientRect();
      const origin = { x: box.left + area.clientLeft, y: box.top + area.clientTop };
      const width = Math.ceil(area.clientWidth * scale);
      const height = Math.ceil(area.clientHeight * scale);
      const small = document.createElement('canvas');
      small.width = width;
      small.height = height;
      const ctx = small.getContext('2d', { willReadFrequently: true });
      if (!ctx || width === 0 || height === 0) return;
      ctx.scale(scale, scale);
      const covered = paintSharp(ctx, source, origin);
      if (covered.length === 0) return;
      const part = reach(covered, origin, scale, look.sigma, width, height);
      if (part.width === 0 || part.height === 0) return;
      let pixels: ImageData;
      try {
        pixels = ctx.getImageData(part.left, part.top, part.width, part.height);
      } catch {
        return;
      }
      await runInSlices(blurPixels(pixels.data, part.width, part.height, look));
      if (mine !== run) return;
      ctx.putImageData(pixels, part.left, part.top);
      target.width = Math.round(area.clientWidth * pixelRatio);
      target.height = Math.round(area.clientHeight * pixelRatio);
      target.style.width = `${area.clientWidth}px`;
      target.style.height = `${area.clientHeight}px`;
      const shown = target.getContext('2d');
      if (!shown) return;
      shown.imageSmoothingEnabled = true;
      shown.imageSmoothingQuality = 'high';
      shown.drawImage(small, part.left, part.top, part.width, part.height, part.left * shrink, part.top * shrink, part.width * shrink, part.height * shrink);
      setDrawn(true);
    };
    // The first size at once; a window being resized, once it rests.
    let sized = false;
    const resized = new ResizeObserver(() => {
      clearTimeout(wait);
      if (!sized) {
        sized = true;
        void draw();
      } else wait = window.setTimeout(() => void draw(), 150);
    });
    resized.observe(area);
    const restyled = new MutationObserver(() => void draw());
    restyled.observe(document.documentElement, { attributes: true, attributeFilter: ['data-fx-perf'] });
    return () => {
      run++;
      clearTimeout(wait);
      resized.disconnect();
      restyled.disconnect();
    };
  }, [active, copy, canvas]);
  return drawn;
}
