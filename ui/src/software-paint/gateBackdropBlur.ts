import type { Steps } from '../lib/steps';

// A still picture blurred once, as a style sheet's `filter: blur(σ) saturate(s)` and `opacity`
// would draw it on every repaint: a gaussian blur of standard deviation σ (three box blurs, as
// engines approximate it), over colours weighted by their alpha so that a colour does not darken
// as it fades into transparency, then the saturation matrix and the opacity. What lies outside the
// picture counts as transparent.

export interface BlurLook {
  /** The blur's standard deviation in pixels (the length `blur()` takes). */
  sigma: number;
  /** `saturate()`: 1 leaves colours as they are, 0 turns them grey. */
  saturate: number;
  /** The picture's opacity, 0 to 1. */
  opacity: number;
}

/** About how many pixels a step handles: the page may draw a frame between steps. */
const pixelsPerStep = 40000;

/** The widths of the three box blurs whose sequence approaches a gaussian of deviation `sigma`. */
export function boxWidths(sigma: number, boxes = 3): number[] {
  if (sigma <= 0) return Array(boxes).fill(1);
  const ideal = Math.sqrt((12 * sigma * sigma) / boxes + 1);
  let lower = Math.floor(ideal);
  if (lower % 2 === 0) lower -= 1;
  const upper = lower + 2;
  const lowerCount = Math.round((12 * sigma * sigma - boxes * lower * lower - 4 * boxes * lower - 3 * boxes) / (-4 * lower - 4));
  return Array.from({ length: boxes }, (_, i) => (i < lowerCount ? lower : upper));
}

/** One box blur of width 2r + 1 along rows (step 4 between pixels) or columns, from `from` into `to`. */
function* boxPass(from: Float32Array, to: Float32Array, width: number, height: number, r: number, alongRows: boolean): Steps<void> {
  const lines = alongRows ? height : width;
  const length = alongRows ? width : height;
  const stride = alongRows ? 4 : 4 * width;
  const lineStride = alongRows ? 4 * width : 4;
  const scale = 1 / (2 * r + 1);
  const linesPerStep = Math.max(1, Math.floor(pixelsPerStep / length));
  for (let line = 0; line < lines; line++) {
    const start = line * lineStride;
    for (let channel = 0; channel < 4; channel++) {
      const base = start + channel;
      // The window [i - r, i + r], with nothing past the ends.
      let sum = 0;
      for (let k = 0; k <= Math.min(r, length - 1); k++) sum += from[base + k * stride];
      for (let i = 0; i < length; i++) {
        to[base + i * stride] = sum * scale;
        const enter = i + r + 1;
        const leave = i - r;
        if (enter < length) sum += from[base + enter * stride];
        if (leave >= 0) sum -= from[base + leave * stride];
      }
    }
    if (line % linesPerStep === linesPerStep - 1) yield;
  }
}

/** Blurs `pixels` (RGBA bytes, not premultiplied, as a canvas gives them) in place. */
export function* blurPixels(pixels: Uint8ClampedArray, width: number, height: number, look: BlurLook): Steps<void> {
  const count = width * height;
  const rowsPerStep = Math.max(1, Math.floor(pixelsPerStep / Math.max(1, width)));
  let work = new Float32Array(4 * count);
  let spare = new Float32Array(4 * count);
  for (let row = 0; row < height; row++) {
    for (let p = 4 * row * width; p < 4 * (row + 1) * width; p += 4) {
      const alpha = pixels[p + 3] / 255;
      work[p] = pixels[p] * alpha;
      work[p + 1] = pixels[p + 1] * alpha;
      work[p + 2] = pixels[p + 2] * alpha;
      work[p + 3] = pixels[p + 3];
    }
    if (row % rowsPerStep === rowsPerStep - 1) yield;
  }
  for (const boxWidth of boxWidths(look.sigma)) {
    const r = (boxWidth - 1) / 2;
    if (r === 0) continue;
    yield* boxPass(work, spare, width, height, r, true);
    [work, spare] = [spare, work];
    yield* boxPass(work, spare, width, height, r, false);
    [work, spare] = [spare, work];
  }
  // The saturation matrix is linear: it applies to colours weighted by alpha as to plain ones.
  const s = look.saturate;
  const m = [
    [0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s],
    [0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s],
    [0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s],
  ];
  for (let row = 0; row < height; row++) {
    for (let p = 4 * row * width; p < 4 * (row + 1) * width; p += 4) {
      const alpha = work[p + 3];
      if (alpha <= 0) {
        pixels[p] = pixels[p + 1] = pixels[p + 2] = pixels[p + 3] = 0;
        continue;
      }
      const [r, g, b] = [work[p], work[p + 1], work[p + 2]];
      const unweight = 255 / alpha;
      pixels[p] = (m[0][0] * r + m[0][1] * g + m[0][2] * b) * unweight;
      pixels[p + 1] = (m[1][0] * r + m[1][1] * g + m[1][2] * b) * unweight;
      pixels[p + 2] = (m[2][0] * r + m[2][1] * g + m[2][2] * b) * unweight;
      pixels[p + 3] = alpha * look.opacity;
    }
    if (row % rowsPerStep === rowsPerStep - 1) yield;
  }
}
