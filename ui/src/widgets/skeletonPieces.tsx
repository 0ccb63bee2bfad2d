import type { CSSProperties, ReactNode } from 'react';
import { classes } from './useSpringGauge';

type Size = number | string;
const px = (v: Size) => (typeof v === 'number' ? `${v}px` : v);

/** A shimmering placeholder block. */
export function SkelBlock({ width, height, radius, className }: { width?: Size; height?: Size; radius?: Size; className?: string }) {
  const style: CSSProperties = {};
  if (width !== undefined) style.width = px(width);
  if (height !== undefined) style.height = px(height);
  if (radius !== undefined) style.borderRadius = px(radius);
  return <div className={classes('skel-block', className)} style={style} aria-hidden="true" />;
}

export const SkelLine = ({ width = '100%' }: { width?: Size }) => (
  <SkelBlock className="skel-line" width={width} height="0.72rem" radius={6} />
);

export const SkelCircle = ({ size = 40 }: { size?: Size }) => (
  <SkelBlock className="skel-circle" width={size} height={size} radius="50%" />
);

export const SkelPanelBlock = ({ height = 120 }: { height?: Size }) => (
  <SkelBlock className="skel-panel-block" width="100%" height={height} radius={14} />
);

const stackWidths = ['92%', '78%', '64%', '86%', '70%'];

export function SkelStack({ count = 3 }: { count?: number }) {
  return (
    <div className="skel-stack">
      {Array.from({ length: count }, (_, i) => (
        <SkelLine key={i} width={stackWidths[i % stackWidths.length]} />
      ))}
    </div>
  );
}

export function SkelKpiGrid({ count = 4 }: { count?: number }) {
  return (
    <div className="skel-kpi-grid">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="skel-kpi">
          {i === 0 ? <SkelCircle size={56} /> : null}
          <SkelLine width="42%" />
          <SkelBlock width="58%" height="1.6rem" radius={8} />
          <SkelLine width="70%" />
        </div>
      ))}
    </div>
  );
}

/** The opening bar of most placeholders: a line, a title block, a line, and the tool blocks. */
export function SkelTopBar({ lines, tools = [] }: { lines: [Size, Size, Size]; tools?: Size[] }) {
  return (
    <div className="skel-top">
      <div className="skel-top-text">
        <SkelLine width={lines[0]} />
        <SkelBlock className="skel-title" width={lines[1]} height="1.8rem" radius={8} />
        <SkelLine width={lines[2]} />
      </div>
      {tools.length > 0 ? (
        <div className="skel-tools">
          {tools.map((w, i) => (
            <SkelBlock key={i} width={w} height="2.1rem" radius={10} />
          ))}
        </div>
      ) : null}
    </div>
  );
}

export const SkelPanel = ({ children }: { children: ReactNode }) => <div className="skel-panel">{children}</div>;
