import { useEffect, useState } from 'react';
import type { GenreLookupProgress, LocalScanProgress } from '../../core/events';
import { AnalysisRadar, PixelRunway, PushFillBar } from '../../widgets';

export const scanTips = [
  'On ouvre ton dossier sans toucher aux titres…',
  'On repère les MP3, FLAC, M4A et compagnie…',
  'Lecture des tags : artiste, titre, album…',
  'On croise avec ta base Spotify si elle est là…',
  'Regroupement des titres par genre…',
  'Préparation du plan de dossiers…',
  'Patience — une grosse bibliothèque prend un moment…',
];

export const lookupTips = [
  'On cherche les genres manquants…',
  'Consultation des catalogues en ligne (iTunes, Deezer)…',
  'Si un artiste est classé, on applique le genre à ses autres titres…',
  'Objectif : classer automatiquement au moins 85 % des titres…',
  'Ce qui reste flou pourra être rangé à la main ensuite…',
];

const tipMs = 3200;
const typeMs = 18;

/** The headline typed one character at a time, from empty again whenever it changes; `still`
 *  holds it where it is. */
function useTyped(text: string, still: boolean): string {
  // The count belongs to the line it was typed for, so a new line starts in the render that brings
  // it: a frame never shows it cut where the last one stood. A line that comes while the feed
  // holds is shown whole: typing it would wait for the hold to end.
  const [typed, setTyped] = useState(() => ({ text, count: still ? text.length : 0 }));
  let current = typed;
  if (typed.text !== text) {
    current = { text, count: still ? text.length : 0 };
    setTyped(current);
  }
  useEffect(() => {
    if (still) return;
    const timer = window.setInterval(() => {
      setTyped((t) => {
        if (t.text !== text || t.count >= text.length) {
          window.clearInterval(timer);
          return t;
        }
        return { text, count: t.count + 1 };
      });
    }, typeMs);
    return () => window.clearInterval(timer);
  }, [text, still]);
  return text.slice(0, current.count);
}

type Props = {
  mode: 'scan' | 'lookup';
  scanProgress: LocalScanProgress | null;
  lookupProgress: GenreLookupProgress | null;
  /** The answer is in and the plan on its way: the feed's ticks would each cut into its render,
   *  so the headline, the tip, the runway and the bar's spring stay as they are for the moment left. */
  still?: boolean;
};

export function AnalysisFeed({ mode, scanProgress, lookupProgress, still = false }: Props) {
  const tips = mode === 'scan' ? scanTips : lookupTips;
  const [tip, setTip] = useState(0);
  useEffect(() => setTip(0), [tips]);
  useEffect(() => {
    if (still) return;
    const timer = window.setInterval(() => setTip((i) => (i + 1) % tips.length), tipMs);
    return () => window.clearInterval(timer);
  }, [tips, still]);

  const progress = mode === 'scan' ? scanProgress : lookupProgress;
  const done = progress?.done ?? 0;
  const total = progress?.total ?? 0;
  let headline = tips[tip];
  if (mode === 'scan' && scanProgress?.label) headline = scanProgress.label;
  else if (mode === 'lookup' && lookupProgress?.artist) headline = `Recherche du genre — ${lookupProgress.artist}`;
  else if (mode === 'lookup' && total > 0) headline = `Détection des genres — ${done} / ${total} artistes`;
  const typed = useTyped(headline, still);
  const percent = total > 0 ? Math.min(100, Math.round((done / total) * 100)) : null;
  const detail = mode === 'scan' ? scanProgress?.fileName : lookupProgress?.artist;
  const unit = mode === 'scan' ? 'titres' : 'artistes';

  return (
    <section className={still ? 'analysis-feed panel is-still' : 'analysis-feed panel'} aria-live="polite">
      <AnalysisRadar />
      <div className="analysis-body">
        <p className="eyebrow">{mode === 'scan' ? 'Scan disque' : 'Lookup réseau'}</p>
        <h2 className="analysis-title">{mode === 'scan' ? 'Analyse en cours' : 'Affinage en cours'}</h2>
        <p className="analysis-sub">
          {mode === 'scan'
            ? 'Rien n’est écrit sur le disque — on lit seulement les métadonnées.'
            : 'On complète les genres manquants sans déplacer tes titres.'}
        </p>
        <div className="analysis-term">
          <div className="analysis-term-title">{mode === 'scan' ? 'scan.sh' : 'lookup.sh'}</div>
          <div className="analysis-term-line">
            <span className="analysis-prompt">&gt;</span>{' '}
            <span className="analysis-headline" aria-label={headline}>
              {typed}
            </span>
            <span className="analysis-caret type-caret" aria-hidden="true" />
          </div>
          {detail ? <div className="analysis-detail type-mono">{detail}</div> : null}
          <PixelRunway percent={percent} still={still} />
        </div>
        {/* Held, the bar takes its value at once: each step of its spring would paint the panel again. */}
        <PushFillBar className="analysis-bar" value={percent ?? 0} indeterminate={percent === null} active={!still} />
        <p className="analysis-meta type-mono">
          {percent !== null ? `${percent} % · ` : 'En cours · '}
          {total > 0 ? `${done} / ${total} ${unit}` : 'Préparation…'}
        </p>
        <ul className="analysis-tips">
          {tips.map((text, i) => (
            <li key={text} className={i === tip ? 'analysis-tip is-active' : 'analysis-tip'} aria-current={i === tip ? 'true' : undefined}>
              {text}
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}
