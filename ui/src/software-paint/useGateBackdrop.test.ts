// A computed left-to-right gradient read back into colour stops for a canvas.
import { describe, expect, it } from 'vitest';
import { leftToRightStops } from './useGateBackdrop';

describe('left-to-right gradient stops', () => {
  it.each([
    {
      name: 'rgb stops as computed',
      image: 'linear-gradient(90deg, rgb(232, 196, 140) 0%, rgb(245, 240, 230) 38%, rgba(100, 226, 190, 0.5) 70%, rgb(232, 196, 140) 100%)',
      stops: [
        { color: 'rgb(232, 196, 140)', at: 0 },
        { color: 'rgb(245, 240, 230)', at: 0.38 },
        { color: 'rgba(100, 226, 190, 0.5)', at: 0.7 },
        { color: 'rgb(232, 196, 140)', at: 1 },
      ],
    },
    {
      name: 'a mixed colour as some engines write it',
      image: 'linear-gradient(to right, color(srgb 0.2 0.4 0.6 / 0.5) 10%, rgb(0, 0, 0) 90%)',
      stops: [
        { color: 'color(srgb 0.2 0.4 0.6 / 0.5)', at: 0.1 },
        { color: 'rgb(0, 0, 0)', at: 0.9 },
      ],
    },
    { name: 'another direction', image: 'linear-gradient(180deg, rgb(0, 0, 0) 0%, rgb(1, 1, 1) 100%)', stops: null },
    { name: 'a stop without a place', image: 'linear-gradient(90deg, rgb(0, 0, 0), rgb(1, 1, 1) 100%)', stops: null },
    { name: 'no gradient', image: 'none', stops: null },
    { name: 'another kind of gradient', image: 'radial-gradient(rgb(0, 0, 0) 0%, rgb(1, 1, 1) 100%)', stops: null },
  ])('$name', ({ image, stops }) => {
    expect(leftToRightStops(image)).toEqual(stops);
  });
});
