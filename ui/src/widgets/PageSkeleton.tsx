import { useEffect, useState, type ReactNode } from 'react';
import { prefersReducedMotion } from './motionSwitches';
import {
  SkelBlock,
  SkelCircle,
  SkelKpiGrid,
  SkelLine,
  SkelPanel,
  SkelStack,
  SkelTopBar,
} from './skeletonPieces';
import { classes } from './useSpringGauge';

type Props = { children?: ReactNode; className?: string; label?: string };

/** A column of shimmering placeholders, announced as a busy status. */
export function PageSkeleton({ children, className, label = 'Chargement' }: Props) {
  return (
    <div className={classes('skel-page', className)} role="status" aria-busy="true" aria-label={label}>
      {children}
    </div>
  );
}

/** Whether a screen shows its placeholder now: a short curtain at mount, never under reduced motion. */
export function useDelayedSkeleton(ms = 220): boolean {
  const [show, setShow] = useState(() => ms > 0 && !prefersReducedMotion());
  useEffect(() => {
    if (ms <= 0 || prefersReducedMotion()) {
      setShow(false);
      return;
    }
    setShow(true);
    const timer = window.setTimeout(() => setShow(false), ms);
    return () => window.clearTimeout(timer);
  }, [ms]);
  return show;
}

/** A placeholder panel: a heading line of the given width over a stack of lines. */
const LinePanel = ({ line, stack }: { line: string; stack: number }) => (
  <SkelPanel>
    <SkelLine width={line} />
    <SkelStack count={stack} />
  </SkelPanel>
);

type TopBar = { lines: [string, string, string]; tools: string[] };

/** The shape of the local and Spotify screens: top bar, KPI cards and the two plan panels. */
function KpiPlanSkeleton({ className, label, top, panels }: { className: string; label: string; top: TopBar; panels: ReactNode }) {
  return (
    <PageSkeleton className={className} label={label}>
      <SkelTopBar {...top} />
      <SkelKpiGrid />
      <div className="skel-plan-grid">{panels}</div>
    </PageSkeleton>
  );
}

export function DictionarySkeleton() {
  return (
    <PageSkeleton className="skel-dictionary" label="Chargement du dictionnaire">
      <SkelTopBar lines={['7rem', '16rem', '22rem']} tools={['9rem', '7rem']} />
      <div style={{ maxWidth: '28rem' }}>
        <SkelBlock width="100%" height={72} radius={14} />
      </div>
      <div className="skel-dictionary-grid">
        <LinePanel line="40%" stack={8} />
        <LinePanel line="35%" stack={10} />
        <SkelPanel>
          <SkelCircle size={48} />
          <SkelStack count={5} />
        </SkelPanel>
      </div>
    </PageSkeleton>
  );
}

export const SpotifySkeleton = () => (
  <KpiPlanSkeleton
    className="skel-spotify"
    label="Chargement Spotify"
    top={{ lines: ['6rem', '14rem', '20rem'], tools: ['10rem', '9rem'] }}
    panels={
      <>
        <LinePanel line="45%" stack={7} />
        <LinePanel line="50%" stack={6} />
      </>
    }
  />
);

export const LocalAnalysisSkeleton = () => (
  <KpiPlanSkeleton
    className="skel-local"
    label="Chargement de l’analyse"
    top={{ lines: ['7rem', '15rem', '18rem'], tools: ['11rem', '9rem'] }}
    panels={
      <>
        <LinePanel line="40%" stack={8} />
        <SkelPanel>
          <SkelLine width="55%" />
          <SkelBlock width="100%" height={160} radius={14} />
          <SkelStack count={4} />
        </SkelPanel>
      </>
    }
  />
);

export function HistorySkeleton({ cards = 3 }: { cards?: number }) {
  return (
    <PageSkeleton className="skel-history" label="Chargement de l’historique">
      <SkelTopBar lines={['6rem', '14rem', '20rem']} />
      {Array.from({ length: cards }, (_, i) => (
        <div key={i} className="skel-history-card">
          <div className="skel-history-head">
            <SkelCircle size={36} />
            <div className="skel-stack">
              <SkelLine width="55%" />
              <SkelLine width="35%" />
            </div>
            <SkelBlock width="4.5rem" height="1.4rem" radius={999} />
          </div>
          <SkelBlock width="100%" height={48} radius={14} />
          <div className="skel-history-stats">
            {Array.from({ length: 6 }, (_, j) => (
              <SkelBlock key={j} height="2.6rem" radius={10} />
            ))}
          </div>
        </div>
      ))}
    </PageSkeleton>
  );
}

export function ProfileSkeleton() {
  return (
    <PageSkeleton className="skel-profile" label="Chargement du profil">
      <SkelTopBar lines={['8rem', '12rem', '24rem']} />
      <div className="skel-profile-hero">
        <SkelCircle size={200} />
        <SkelLine width="6rem" />
        <SkelBlock width="10rem" height="1.6rem" radius={8} />
        <SkelLine width="16rem" />
      </div>
      <div className="skel-profile-grid">
        {[0, 1, 2].map((i) => (
          <SkelBlock key={i} height={180} radius={14} />
        ))}
      </div>
    </PageSkeleton>
  );
}

export function HomeSkeleton() {
  return (
    <PageSkeleton className="skel-home" label="Chargement de l’accueil">
      <div className="skel-top-text">
        <SkelLine width="9rem" />
        <SkelBlock width="14rem" height="2.6rem" radius={10} />
        <SkelLine width="28rem" />
      </div>
      <SkelBlock width="100%" height={72} radius={14} />
      <div className="skel-home-modules">
        <SkelBlock height={200} radius={14} />
        <SkelBlock height={200} radius={14} />
      </div>
    </PageSkeleton>
  );
}

export function SettingsSkeleton() {
  return (
    <div className="skel-settings" role="status" aria-busy="true" aria-label="Chargement des paramètres">
      <SkelLine width="6rem" />
      <SkelBlock width="10rem" height="1.6rem" radius={8} />
      <SkelBlock width="100%" height={96} radius={14} />
      <SkelStack count={6} />
      <SkelBlock width="100%" height={72} radius={14} />
    </div>
  );
}

export function ArtistListSkeleton({ rows = 8 }: { rows?: number }) {
  return (
    <ul className="skel-artist-list" aria-busy="true" aria-label="Chargement des artistes">
      {Array.from({ length: rows }, (_, i) => (
        <li key={i} className="skel-artist-row">
          <SkelLine width={`${62 + ((17 * i) % 30)}%`} />
        </li>
      ))}
    </ul>
  );
}

export function SearchListSkeleton({ rows = 5 }: { rows?: number }) {
  return (
    <ul className="skel-search-list" aria-busy="true" aria-label="Indexation…">
      {Array.from({ length: rows }, (_, i) => (
        <li key={i} className="skel-search-row">
          <SkelCircle size={28} />
          <div className="skel-stack">
            <SkelLine width={`${50 + (i % 4) * 10}%`} />
            <SkelLine width={`${35 + (i % 3) * 12}%`} />
          </div>
        </li>
      ))}
    </ul>
  );
}

export const CoverSkeleton = ({ size = 56 }: { size?: number }) => (
  <SkelBlock className="skel-cover" width={size} height={size} radius={10} />
);
