// A left-to-right linear gradient as a style sheet computes it (`linear-gradient(90deg, rgb(…) 0%,
// …)`), read back to be drawn on a canvas: its colour stops, each at a share of its length; and
// the split of a style sheet's comma-separated list it rests on (the style sheet's tests use it too).

export interface GradientStop {
  color: string;
  /** Where the stop lies, 0 at the gradient's start and 1 at its end. */
  at: number;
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
 * The stops of a computed `linear-gradient` that runs left to right (90deg or "to right"), each
 * with its place; null for any other image, direction, or a stop without a percentage.
 */
export function leftToRightStops(image: string): GradientStop[] | null {
  const match = /^linear-gradient\((.*)\)$/.exec(image.trim());
  if (!match) return null;
  const [direction, ...stops] = topLevelParts(match[1]);
  if (direction !== '90deg' && direction !== 'to right') return null;
  const read: GradientStop[] = [];
  for (const stop of stops) {
    const place = /\s(-?[\d.]+)%$/.exec(stop);
    if (!place) return null;
    read.push({ color: stop.slice(0, place.index).trim(), at: Number(place[1]) / 100 });
  }
  return read.length >= 2 ? read : null;
}
