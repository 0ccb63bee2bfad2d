import { useEffect, useState, type RefObject } from 'react';

// Where the window paints without a GPU, a blur filter is computed again, with everything under
// it, each time anything over it moves: behind the gate, the spotlight had the whole blurred copy
// of the home computed again a few times a second. A copy that never moves can instead be painted
// once into a picture: its boxes and letters drawn sharp on a canvas from where the page laid them
// out, then given its style sheet's filter and opacity, once, by an SVG picture of that canvas.
// What it draws: backgrounds and borders (rounded), and letters in their colour or their
// left-to-right gradient, which is what the copy holds.

/** The look the copy's style sheet gives it: --picture-blur, --picture-saturate, --picture-opacity. */
function lookOf(copy: HTMLElement) {
  const style = getComputedStyle(copy);
  const read = (name: string, otherwise: number) => {
    const value = Number.parseFloat(style.getPropertyValue(name));
    return Number.isFinite(value) ? value : otherwise;
  };
  return { sigma: read('--picture-blur', 0), saturate: read('--picture-saturate', 1), opacity: read('--picture-opacity', 1) };
}

type Look = ReturnType<typeof lookOf>;

/** Whether a colour as a canvas reads it is transparent; it is left as the canvas's fill. */
function clear(ctx: CanvasRenderingContext2D, color: string): boolean {
  ctx.fillStyle = color;
  return ctx.fillStyle === 'rgba(0, 0, 0, 0)';
}

function roundedBox(ctx: CanvasRenderingContext2D, rect: DOMRect, inset: number, radius: number) {
  ctx.beginPath();
  const width = rect.width - 2 * inset;
  const height = rect.height - 2 * inset;
  ctx.roundRect(rect.left + inset, rect.top + inset, width, height, Math.max(0, Math.min(radius - inset, width / 2, height / 2)));
}

function paintBox(ctx: CanvasRenderingContext2D, style: CSSStyleDeclaration, rect: DOMRect) {
  const radius = Number.parseFloat(style.borderTopLeftRadius) || 0;
  if (style.backgroundClip !== 'text' && !clear(ctx, style.backgroundColor)) {
    roundedBox(ctx, rect, 0, radius);
    ctx.fill(); // in the background colour, which `clear` left as the fill
  }
  const border = Number.parseFloat(style.borderTopWidth) || 0;
  if (border > 0 && style.borderTopStyle !== 'none' && !clear(ctx, style.borderTopColor)) {
    ctx.strokeStyle = style.borderTopColor;
    ctx.lineWidth = border;
    roundedBox(ctx, rect, border / 2, radius);
    ctx.stroke();
  }
}

/** The parts of a style sheet's list, separated by commas outside parentheses, trimmed, none empty. */
export function topLevelParts(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '(') depth++;
    else if (text[i] === ')') depth--;
    else if (text[i] === ',' && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts.map((part) => part.trim()).filter(Boolean);
}

/**
 * The stops of a computed `linear-gradient` that runs left to right (90deg or "to right"), each at
 * its share of the length; null for any other image or direction, or a stop without a percentage.
 */
export function leftToRightStops(image: string): { color: string; at: number }[] | null {
  const gradient = /^linear-gradient\((?:90deg|to right),(.*)\)$/.exec(image.trim());
  const stops = gradient && topLevelParts(gradient[1]).map((stop) => /^(.*\S)\s+(-?[\d.]+)%$/.exec(stop));
  if (!stops || stops.length < 2 || stops.some((stop) => !stop)) return null;
  return stops.map((stop) => ({ color: stop![1], at: Number(stop![2]) / 100 }));
}

/** The letters' paint: their colour, or the gradient their box's background clips to them. */
function letterPaint(ctx: CanvasRenderingContext2D, style: CSSStyleDeclaration, rect: DOMRect): string | CanvasGradient {
  const clipped = style.backgroundClip === 'text' || style.getPropertyValue('-webkit-background-clip') === 'text';
  const stops = clipped ? leftToRightStops(style.backgroundImage) : null;
  if (!stops) return style.color;
  // The background is its size's share of the box wide, placed at its position's share of the room left.
  const size = style.backgroundSize.split(' ')[0];
  const width = size.endsWith('%') ? (Number.parseFloat(size) / 100) * rect.width : Number.parseFloat(size) || rect.width;
  const position = style.backgroundPositionX;
  const offset = position.endsWith('%') ? ((rect.width - width) * Number.parseFloat(position)) / 100 : Number.parseFloat(position) || 0;
  const start = rect.left + offset;
  const gradient = ctx.createLinearGradient(start, 0, start + width, 0);
  for (const stop of stops) gradient.addColorStop(Math.min(1, Math.max(0, stop.at)), stop.color);
  return gradient;
}

/** Each letter of `text` where the page laid it out, so that spacing, kerning and line breaks are the page's. */
function paintLetters(ctx: CanvasRenderingContext2D, text: Text, style: CSSStyleDeclaration, paint: string | CanvasGradient) {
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
      if (box) ctx.fillText(upper ? letter.toUpperCase() : letter, box.left, box.top + ascent);
    }
    at = end;
  }
}

/** Paints `copy` sharp onto `ctx`, in the page's coordinates; false where it covers nothing. */
function paintSharp(ctx: CanvasRenderingContext2D, copy: HTMLElement): boolean {
  let covered = false;
  for (const element of [copy, ...copy.querySelectorAll('*')]) {
    const rect = element.getBoundingClientRect();
    if (rect.width <= 0 || rect.height <= 0) continue;
    covered = true;
    const style = getComputedStyle(element);
    paintBox(ctx, style, rect);
    const texts = [...element.childNodes].filter((node): node is Text => node instanceof Text && node.data.trim() !== '');
    if (texts.length === 0) continue;
    const paint = letterPaint(ctx, style, rect);
    for (const text of texts) paintLetters(ctx, text, style, paint);
  }
  return covered;
}

/**
 * `sharp` as the copy's style sheet draws it, by the engine's own filter: an SVG picture of it,
 * blurred (its deviation `sigma` of the picture's pixels) and saturated, at the copy's opacity.
 */
async function withLook(sharp: HTMLCanvasElement, look: Look, sigma: number): Promise<HTMLImageElement | null> {
  const { width, height } = sharp;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}">` +
    `<filter id="look" filterUnits="userSpaceOnUse" x="0" y="0" width="${width}" height="${height}" color-interpolation-filters="sRGB">` +
    `<feGaussianBlur stdDeviation="${sigma}"/><feColorMatrix type="saturate" values="${look.saturate}"/></filter>` +
    `<image href="${sharp.toDataURL()}" width="${width}" height="${height}" filter="url(#look)" opacity="${look.opacity}"/></svg>`;
  const address = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
  const picture = new Image();
  picture.src = address;
  try {
    await picture.decode();
    return picture;
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(address);
  }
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
      // A wide blur leaves no detail finer than a few pixels: the copy is painted that many times
      // smaller (the blur's deviation some 4 of its pixels), then drawn to size, smoothed.
      const pixelRatio = window.devicePixelRatio || 1;
      const look = lookOf(source);
      const shrink = Math.max(1, Math.floor((look.sigma * pixelRatio) / 4));
      const scale = pixelRatio / shrink;
      const box = area.getBoundingClientRect();
      const sharp = document.createElement('canvas');
      sharp.width = Math.ceil(area.clientWidth * scale);
      sharp.height = Math.ceil(area.clientHeight * scale);
      const ctx = sharp.getContext('2d');
      if (!ctx || sharp.width === 0 || sharp.height === 0) return;
      ctx.scale(scale, scale);
      ctx.translate(-(box.left + area.clientLeft), -(box.top + area.clientTop));
      if (!paintSharp(ctx, source)) return;
      const picture = await withLook(sharp, look, look.sigma * scale);
      const shown = target.getContext('2d');
      if (mine !== run || !picture || !shown) return;
      target.width = Math.round(area.clientWidth * pixelRatio);
      target.height = Math.round(area.clientHeight * pixelRatio);
      target.style.width = `${area.clientWidth}px`;
      target.style.height = `${area.clientHeight}px`;
      shown.imageSmoothingEnabled = true;
      shown.imageSmoothingQuality = 'high';
      shown.drawImage(picture, 0, 0, sharp.width * shrink, sharp.height * shrink);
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
