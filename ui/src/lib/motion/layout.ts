// Placement rules of the virtual list and the tooltip.

export type ListWindow = { first: number; last: number };

/** The rows a long list renders: the visible ones and `overscan` more on each side (`last` excluded). */
export function listWindow(count: number, scrollTop: number, viewHeight: number, rowHeight: number, overscan: number): ListWindow {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const shown = Math.ceil((viewHeight > 0 ? viewHeight : 400) / rowHeight) + 2 * overscan;
  return { first, last: Math.min(count, first + shown) };
}

export type TipSide = 'right' | 'bottom';
export type Rect = { left: number; top: number; right: number; bottom: number; width: number; height: number };

/** The tooltip's anchor point: for "bottom" the panel is centred on it, for "right" it starts there. */
export function tipPlace(trigger: Rect, side: TipSide, windowWidth: number): { top: number; left: number } {
  if (side === 'bottom') {
    const centre = trigger.left + trigger.width / 2;
    return { top: trigger.bottom + 10, left: Math.min(windowWidth - 16, Math.max(16, centre)) };
  }
  return { top: trigger.top + trigger.height / 2, left: Math.min(windowWidth - 16, trigger.right + 10) };
}
