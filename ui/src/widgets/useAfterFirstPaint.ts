import { useEffect, useState } from 'react';

/**
 * False until the component's first frame has been painted. Large blurs make a first frame slow to
 * draw (software compositing takes a few hundred milliseconds over them), so a screen shown at start
 * paints its content first and lets such decorations join on the frame after.
 */
export function useAfterFirstPaint(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    let inner = 0;
    // The first callback runs before the frame that lays the content out; the second after it.
    const outer = requestAnimationFrame(() => {
      inner = requestAnimationFrame(() => setPainted(true));
    });
    return () => {
      cancelAnimationFrame(outer);
      cancelAnimationFrame(inner);
    };
  }, []);
  return painted;
}
