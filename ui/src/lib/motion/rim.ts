// The frame light drawn on a canvas: the same conic gradient the style sheet turns about the
// surface's centre, started where the turn has brought it.

/** The light's colour stops along its turn (0 to 1 from the top, clockwise), as the style sheet gives them. */
const stops = [
  [0.55, 'gold', 0],
  [0.64, 'gold', 1],
  [0.72, 'accent', 1],
  [0.82, 'accent', 0],
] as const;

/**
 * A colour computed by the browser (`rgb(r, g, b)` or `rgba(r, g, b, a)`) with its alpha scaled
 * by `alpha`. The style sheet fades the light into `transparent` with premultiplied colours; a
 * canvas gradient mixes unpremultiplied ones, so the light fades through its own colour at no
 * alpha instead of through a dark grey.
 */
export function withAlpha(color: string, alpha: number): string {
  const parts = color.match(/[\d.]+/g)?.map(Number) ?? [];
  if (parts.length < 3) return 'rgba(0, 0, 0, 0)';
  const own = parts.length > 3 ? parts[3]! : 1;
  return `rgba(${parts[0]}, ${parts[1]}, ${parts[2]}, ${own * alpha})`;
}

/** The light's stops for a canvas gradient, from the computed gold and accent colours. */
export function rimLightStops(colors: { gold: string; accent: string }): [number, string][] {
  return stops.map(([offset, name, alpha]) => [offset, withAlpha(colors[name], alpha)]);
}

/**
 * Where a canvas conic gradient starts for a light turned `progress` of a whole turn: a canvas
 * counts its angles from the right, the style sheet's from the top.
 */
export const rimStartAngle = (progress: number) => 2 * Math.PI * progress - Math.PI / 2;
