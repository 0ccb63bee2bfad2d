// A still picture blurred once as a style sheet's blur, saturate and opacity would draw it.
import { describe, expect, it } from 'vitest';
import { blurPixels, boxWidths, type BlurLook } from './gateBackdropBlur';
import { finish } from '../lib/steps';

const plain: BlurLook = { sigma: 0, saturate: 1, opacity: 1 };

/** A transparent picture of `width` × `height` with the pixels `lit` set to `rgba`. */
function picture(width: number, height: number, lit: [number, number][], rgba: number[]) {
  const pixels = new Uint8ClampedArray(4 * width * height);
  for (const [x, y] of lit) pixels.set(rgba, 4 * (y * width + x));
  return pixels;
}

const at = (pixels: Uint8ClampedArray, width: number, x: number, y: number) => Array.from(pixels.subarray(4 * (y * width + x), 4 * (y * width + x) + 4));

describe('box widths for a gaussian', () => {
  it.each([
    { sigma: 14, widths: [27, 27, 29] },
    { sigma: 1, widths: [1, 1, 3] },
    { sigma: 0, widths: [1, 1, 1] },
  ])('σ $sigma', ({ sigma, widths }) => {
    const got = boxWidths(sigma);
    expect(got).toEqual(widths);
    // Three boxes in sequence have the variance of the gaussian they stand for, within a box's step.
    const variance = got.reduce((sum, w) => sum + (w * w - 1) / 12, 0);
    expect(Math.abs(variance - sigma * sigma)).toBeLessThanOrEqual(sigma);
  });
});

describe('blurring a picture', () => {
  it('spreads a lit square evenly around it, keeping its light, centred where it was', () => {
    const size = 81;
    const lit: [number, number][] = [];
    for (let y = 36; y <= 44; y++) for (let x = 36; x <= 44; x++) lit.push([x, y]);
    const pixels = picture(size, size, lit, [255, 255, 255, 255]);
    finish(blurPixels(pixels, size, size, { ...plain, sigma: 4 }));
    let total = 0;
    let spread = 0;
    for (let y = 0; y < size; y++)
      for (let x = 0; x < size; x++) {
        const alpha = at(pixels, size, x, y)[3];
        total += alpha;
        spread += alpha * ((x - 40) ** 2 + (y - 40) ** 2);
      }
    expect(Math.abs(total / (81 * 255) - 1)).toBeLessThan(0.01);
    // The square's own spread (its width squared less one, over twelve) plus the boxes', on both axes.
    const boxes = boxWidths(4).reduce((sum, w) => sum + (w * w - 1) / 12, 0);
    expect(spread / total).toBeCloseTo(2 * ((81 - 1) / 12 + boxes), 0);
    expect(at(pixels, size, 30, 40)).toEqual(at(pixels, size, 50, 40));
    expect(at(pixels, size, 40, 30)).toEqual(at(pixels, size, 40, 50));
    expect(at(pixels, size, 40, 40)[3]).toBeGreaterThan(at(pixels, size, 46, 40)[3]);
  });

  it('keeps a colour as it fades into transparency instead of darkening it', () => {
    const lit: [number, number][] = [];
    for (let y = 8; y < 24; y++) for (let x = 8; x < 24; x++) lit.push([x, y]);
    const pixels = picture(32, 32, lit, [255, 40, 0, 255]);
    finish(blurPixels(pixels, 32, 32, { ...plain, sigma: 3 }));
    const [r, g, b, a] = at(pixels, 32, 5, 16);
    expect(a).toBeGreaterThan(0);
    expect(a).toBeLessThan(128);
    expect([r, g, b]).toEqual([255, 40, 0]);
  });

  it('leaves nothing where nothing was lit within reach', () => {
    const pixels = picture(64, 4, [[0, 0]], [255, 255, 255, 255]);
    finish(blurPixels(pixels, 64, 4, { ...plain, sigma: 2 }));
    expect(at(pixels, 64, 63, 3)).toEqual([0, 0, 0, 0]);
  });

  it.each([
    { name: 'full saturation leaves the colour', saturate: 1, opacity: 1, expected: [200, 100, 50, 255] },
    // The matrix of saturate(0.6), as a style sheet's filter applies it.
    { name: 'saturate(0.6) greys it', saturate: 0.6, opacity: 1, expected: [167, 107, 77, 255] },
    { name: 'no saturation leaves its luminance', saturate: 0, opacity: 1, expected: [118, 118, 118, 255] },
    { name: 'opacity scales only the alpha', saturate: 1, opacity: 0.22, expected: [200, 100, 50, 56] },
  ])('$name', ({ saturate, opacity, expected }) => {
    const pixels = picture(1, 1, [[0, 0]], [200, 100, 50, 255]);
    finish(blurPixels(pixels, 1, 1, { sigma: 0, saturate, opacity }));
    expect(at(pixels, 1, 0, 0)).toEqual(expected);
  });
});
