import { useEffect, useRef, useState } from 'react';
import {
  addSample,
  easeToward,
  enrichSteps,
  formatElapsed,
  headlineTypeMs,
  logTips,
  progressCopy,
  progressDetail,
  remainingTime,
  slowAnswerMs,
  slowAnswerText,
  spotifyTips,
  stepState,
  tipRotationMs,
  tipSet,
  type ProgressMode,
  type ProgressSample,
  type SyncProgress,
} from '../../lib/spotifyProgress';
import { AnalysisRadar, PixelRunway, PushFillBar, useReducedMotion } from '../../widgets';

/** `percent` is the job's share as the screen holds it (the dock shows the same figure). */
type Props = { mode: ProgressMode; progress: SyncProgress | null; percent: number | null; startedAt: number };

/** The headline typed one character at a time, from empty again whenever it changes. */
function useTyped(text: string, reduced: boolean): string {
  const [count, setCount] = useState(reduced ? text.length : 0);
  useEffect(() => {
    if (reduced) {
      setCount(text.length);
      return;
    }
    setCount(0);
    const timer = window.setInterval(() => {
      setCount((n) => {
        if (n + 1 >= text.length) window.clearInterval(timer);
        return Math.min(text.length, n + 1);
      });
    }, headlineTypeMs);
    return () => window.clearInterval(timer);
  }, [text, reduced]);
  return text.slice(0, count);
}

/** The shown share, moved toward the target on every animation frame. */
function useEased(target: number | null, reduced: boolean): number | null {
  const [shown, setShown] = useState(0);
  const current = useRef(shown);
  useEffect(() => {
    if (target === null) return;
    if (reduced) {
      current.current = target;
      setShown(target);
      return;
    }
    let frame = 0;
    const step = () => {
      current.current = easeToward(current.current, target);
      setShown(current.current);
      if (current.current !== target) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target, reduced]);
  return target === null ? null : Math.round(shown);
}

export function SpotifyProgress({ mode, progress, percent, startedAt }: Props) {
  const reduced = useReducedMotion();
  const [now, setNow] = useState(Date.now);
  const [tip, setTip] = useState({ set: '', index: 0, rotation: 0 });
  const [samples, setSamples] = useState<ProgressSample[]>([]);

  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, []);

  const set = tipSet(mode, progress?.phase);
  useEffect(() => {
    setTip((t) => ({ set, index: 0, rotation: t.rotation }));
    const timer = window.setInterval(
      () => setTip((t) => ({ ...t, index: t.index + 1, rotation: t.rotation + 1 })),
      tipRotationMs,
    );
    return () => window.clearInterval(timer);
  }, [set]);

  const target = percent;
  useEffect(() => {
    if (target !== null) setSamples((list) => addSample(list, Date.now(), target));
  }, [target]);

  const shown = useEased(target, reduced);
  const copy = progressCopy(mode, progress);
  const headline = progress?.label.trim() || copy.headline;
  const typed = useTyped(headline, reduced);
  const tips = spotifyTips[set]!;
  const index = tip.set === set ? tip.index : 0;
  const lines = logTips(tips, index);
  const focus = lines[lines.length - 1];
  const elapsed = Math.max(0, now - startedAt);
  const remaining = remainingTime(target, samples, startedAt, now);
  const total = progress?.total ?? 0;
  const slow = elapsed >= slowAnswerMs && total > 0 && progress?.done === 0;

  return (
    <section className="analysis-feed spotify-progress panel" aria-live="polite" aria-label={copy.title}>
      <AnalysisRadar />
      <div className="analysis-body">
        <p className="eyebrow">{copy.eyebrow}</p>
        <h2 className="analysis-title">{copy.title}</h2>
        <p className="analysis-sub">{copy.subtitle}</p>
        {mode === 'enrich' ? (
          <ol className="spotify-progress-steps" aria-label="Étapes du complément">
            {enrichSteps.map((step) => {
              const state = stepState(step.phase, progress?.phase);
              return (
                <li
                  key={step.phase}
                  className={`spotify-progress-step${state === 'todo' ? '' : ` is-${state}`}`}
                  data-state={state}
                  aria-current={state === 'active' ? 'step' : undefined}
                >
                  {step.label}
                </li>
              );
            })}
          </ol>
        ) : null}
        <div className="analysis-term">
          <div className="analysis-term-title">{mode === 'enrich' ? 'tunegrove · complément' : 'tunegrove · import'}</div>
          <div className="analysis-term-line">
            <span className="analysis-prompt">&gt;</span>{' '}
            <span className="analysis-headline" aria-label={headline} data-headline={headline}>
              {typed || '…'}
            </span>
            <span className="analysis-caret type-caret" aria-hidden="true" />
          </div>
          <PixelRunway percent={shown} />
        </div>
        <p className="analysis-detail type-mono">{progressDetail(progress, copy.hint)}</p>
        {slow ? <p className="spotify-progress-slow">{slowAnswerText}</p> : null}
        <PushFillBar className="analysis-bar" value={shown ?? 0} indeterminate={shown === null} />
        <p className="analysis-meta type-mono">
          <span>{shown === null ? 'En cours' : `${shown}%`}</span>{' '}
          <span>
            {formatElapsed(elapsed / 1000)} écoulé{remaining ? ` · ~${remaining} restantes` : ''}
          </span>
        </p>
        <div className="spotify-log" key={tip.rotation} aria-label="Journal live">
          <p className="eyebrow">Journal live</p>
          {lines.map((line, i) => (
            <p key={i} className={i === lines.length - 1 ? 'spotify-log-line is-active' : 'spotify-log-line'}>
              {i === lines.length - 1 ? '▸' : '·'} {line}
            </p>
          ))}
        </div>
        <p className="analysis-tip is-active">{focus}</p>
      </div>
    </section>
  );
}
