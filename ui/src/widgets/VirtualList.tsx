import { useLayoutEffect, useRef, useState, type CSSProperties, type Key, type ReactNode } from 'react';
import { listWindow } from '../lib/motion/layout';
import { noteScroll } from './scrollQuiet';
import { classes } from './useSpringGauge';

type Props<T> = {
  items: readonly T[];
  rowHeight?: number;
  overscan?: number;
  className?: string;
  style?: CSSProperties;
  itemKey: (item: T, index: number) => Key;
  renderItem: (item: T, index: number) => ReactNode;
  threshold?: number;
};

/** A list that, once longer than its threshold, renders only the rows around its visible window. */
export function VirtualList<T>({
  items,
  rowHeight = 84,
  overscan = 8,
  className,
  style,
  itemKey,
  renderItem,
  threshold = 28,
}: Props<T>) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  // The first rows come from the height the style gives; the box's own height, once laid out,
  // follows from its observer, so no commit waits on a layout of the page to read it.
  const [viewHeight, setViewHeight] = useState(() => styledHeight(style));
  const long = items.length > threshold;
  // Rows that came into view by scrolling skip their entrance (committed rows keep their mark).
  const lateRows = useRef(new Map<Key, boolean>());
  const renderedTop = useRef(scrollTop);
  const placed = new Map<Key, boolean>();
  useLayoutEffect(() => {
    lateRows.current = placed;
    renderedTop.current = scrollTop;
  });

  useLayoutEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    // Told after the page's next layout, before it is painted.
    const observer = new ResizeObserver(() => setViewHeight(el.clientHeight));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  if (!long) {
    return (
      <div ref={box} className={classes('virt-list', className)} style={style} role="list">
        {items.map((item, i) => (
          <div key={itemKey(item, i)} className="virt-row" role="listitem">
            {renderItem(item, i)}
          </div>
        ))}
      </div>
    );
  }

  const { first, last } = listWindow(items.length, scrollTop, viewHeight, rowHeight, overscan);
  const rows: ReactNode[] = [];
  const scrolled = scrollTop !== renderedTop.current;
  for (let i = first; i < last; i++) {
    const item = items[i]!;
    const key = itemKey(item, i);
    const late = lateRows.current.get(key) ?? scrolled;
    placed.set(key, late);
    rows.push(
      <div
        key={key}
        className={late ? 'virt-row is-placed is-late' : 'virt-row is-placed'}
        role="listitem"
        style={{ position: 'absolute', top: i * rowHeight, left: 0, right: 0, height: rowHeight }}
      >
        {renderItem(item, i)}
      </div>,
    );
  }
  return (
    <div
      ref={box}
      className={classes('virt-list', className)}
      style={{ overflowY: 'auto', position: 'relative', ...style }}
      role="list"
      onScroll={(event) => {
        noteScroll();
        setScrollTop(event.currentTarget.scrollTop);
      }}
    >
      <div className="virt-spacer" style={{ position: 'relative', height: items.length * rowHeight }}>
        {rows}
      </div>
    </div>
  );
}

/** The height the style fixes for the box (its height, else its greatest height), or 0. */
function styledHeight(style: CSSProperties | undefined): number {
  const height = style?.height ?? style?.maxHeight;
  return typeof height === 'number' ? height : 0;
}
