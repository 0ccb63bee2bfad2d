import { type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { SpinRim } from './SpinRim';

// A click on the card opens it, except on its own controls and read-outs.
const passive = 'button, a, select, .cyber-bar, .history-genres, .history-detection';

export interface HistoryAction {
  label: ReactNode;
  title: string;
}

type Props = {
  /** The card's name for assistive technology. */
  label: string;
  name: string;
  /** The line under the name: a path, an account. */
  sub: ReactNode;
  subTitle?: string;
  subMono?: boolean;
  /** A picture before the name. */
  lead?: ReactNode;
  badges: readonly string[];
  /** The gauge under the head. */
  gauge: ReactNode;
  /** What stands between the gauge and the figures. */
  detail?: ReactNode;
  figures: readonly (readonly [string, string | number])[];
  /** What follows the figures (the top genres). */
  children?: ReactNode;
  /** A line at the left of the foot. */
  note?: ReactNode;
  open: HistoryAction;
  forget: HistoryAction;
  active: boolean;
  index: number;
  className?: string;
  onOpen: () => void;
  onForget: () => void;
};

/** One remembered run of a history screen (a folder analysis, a likes import): its head, gauge,
 *  figures and the two actions, entering 0.05 s after the card before it (at most 8 steps). */
export function HistoryCard(p: Props) {
  const open = (event: MouseEvent<HTMLElement>) => {
    if ((event.target as Element).closest(passive)) return;
    p.onOpen();
  };
  const cls = ['history-card', p.className, 'spin-border spin-border-soft', p.active && 'is-active'].filter(Boolean).join(' ');
  return (
    <article className={cls} style={{ '--i': Math.min(p.index, 8) } as CSSProperties} aria-label={p.label} onClick={open}>
      <SpinRim />
      <header className="history-head">
        {p.lead}
        <div>
          <h2 className="history-name">{p.name}</h2>
          <p className={p.subMono ? 'history-path type-mono' : 'history-path'} title={p.subTitle}>
            {p.sub}
          </p>
        </div>
        <div className="history-badges">
          {p.badges.map((badge) => (
            <span key={badge} className="badge">
              {badge}
            </span>
          ))}
        </div>
      </header>
      {p.gauge}
      {p.detail}
      <dl className="history-stats">
        {p.figures.map(([label, value]) => (
          <div key={label} className="history-stat">
            <dt className="history-stat-label">{label}</dt>
            <dd className="history-stat-value type-num">{value}</dd>
          </div>
        ))}
      </dl>
      {p.children}
      <footer className="history-foot">
        {p.note}
        <div className="history-actions">
          <button type="button" className="btn-primary btn-sm" title={p.open.title} onClick={p.onOpen}>
            {p.open.label}
          </button>
          <button type="button" className="btn-ghost btn-sm" title={p.forget.title} onClick={p.onForget}>
            {p.forget.label}
          </button>
        </div>
      </footer>
    </article>
  );
}
