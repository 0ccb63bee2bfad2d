import { classes } from './useSpringGauge';
import { usePersistedToggle } from './usePersistedToggle';

/** One improvement of an analysis's detection. */
export type DetectionEvent = { at: number; percent: number; delta: number; reason: string };

type Props = { events: readonly DetectionEvent[]; compact?: boolean; collapsible?: boolean };

/** A delta as the timeline writes it: "+3%", "-2%" or "=%". */
export const deltaText = (delta: number) => (delta > 0 ? `+${delta}%` : delta < 0 ? `${delta}%` : '=%');

const deltaClass = (delta: number) => (delta > 0 ? 'is-up' : delta < 0 ? 'is-down' : 'is-flat');

function EventRow({ event }: { event: DetectionEvent }) {
  return (
    <li className="history-detection-row">
      <span className={classes('history-detection-delta', deltaClass(event.delta))}>{deltaText(event.delta)}</span>
      <span className="history-detection-reason">{event.reason}</span>
      <span className="history-detection-percent">{event.percent}%</span>
    </li>
  );
}

/** The last improvements of an analysis's detection, newest first. */
export function DetectionTimeline({ events, compact = false, collapsible = true }: Props) {
  const [collapsed, toggle] = usePersistedToggle('tunegrove.ui.detectionTimeline.collapsed', true);
  if (events.length === 0) return null;
  const shown = events.slice(-5).reverse();
  const newest = shown[0]!;
  const open = !collapsible || !collapsed;
  return (
    <section
      className={classes('history-detection', compact && 'is-compact', collapsible && collapsed && 'is-collapsed')}
      aria-label="Historique d’amélioration"
    >
      {collapsible ? (
        <button type="button" className="history-detection-head" aria-expanded={!collapsed} onClick={toggle}>
          <span className="history-detection-chevron" aria-hidden="true">
            {collapsed ? '▸' : '▾'}
          </span>
          <span className="history-detection-label">Amélioration détection</span>
          {collapsed ? (
            <span className="history-detection-summary">
              <span className={classes('history-detection-delta', deltaClass(newest.delta))}>{deltaText(newest.delta)}</span>{' '}
              {newest.reason} {newest.percent}%
            </span>
          ) : null}
          <span className="history-detection-hint">{collapsed ? 'Déplier' : 'Réduire'}</span>
        </button>
      ) : (
        <p className="history-detection-label">Amélioration détection</p>
      )}
      {open ? (
        <ol className="history-detection-list">
          {shown.map((event, i) => (
            <EventRow key={`${event.at}-${i}`} event={event} />
          ))}
        </ol>
      ) : null}
    </section>
  );
}
