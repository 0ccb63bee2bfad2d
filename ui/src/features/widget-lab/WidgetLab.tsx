import { useState, type ReactNode } from 'react';
import {
  AnimatedCounter,
  AppIcons,
  AuraAvatar,
  CoverageRing,
  CyberBar,
  DetectionTimeline,
  HistorySkeleton,
  LiveAvatar,
  MagneticField,
  OrbitCanvas,
  PixelRunway,
  PushEqualizer,
  PushFillBar,
  ScrambleText,
  SpotifyAvatar,
  SpotifySkeleton,
  TiltCard,
  Tooltip,
  Typewriter,
} from '../../widgets';
import { VirtualListBench } from './VirtualListBench';
import '../../widgets/widget-lab.css';

export const labTypewriterText = 'Trie ta musique par genre, fichier par fichier.';

const detections = [
  { at: 1, percent: 40, delta: 0, reason: 'Tags lus' },
  { at: 2, percent: 52, delta: 12, reason: 'Dictionnaire' },
  { at: 3, percent: 50, delta: -2, reason: 'Doublons retirés' },
  { at: 4, percent: 61, delta: 11, reason: 'iTunes' },
  { at: 5, percent: 61, delta: 0, reason: 'Deezer' },
  { at: 6, percent: 70, delta: 9, reason: 'MusicBrainz' },
  { at: 7, percent: 74, delta: 4, reason: 'Tri manuel' },
];

function Card({ name, title, children }: { name: string; title: string; children: ReactNode }) {
  return (
    <section className="widget-lab-card" data-lab={name}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

// Two words, two letters, and names up to the longest shown whole (10 characters) and past it.
const avatarNames = ['Léa Martin', 'Lu', 'Bastien', 'Marguerite', 'Wilhelmine', 'Jean-Baptiste Poquelin'];

/** Every widget on one page, for the browser tests and the list benchmark (debug builds only). */
export function WidgetLab() {
  const [count, setCount] = useState(1234);
  const [opened, setOpened] = useState(0);
  // "#widget-lab/virtual" shows the long list alone, so its benchmark times nothing else.
  if (location.hash === '#widget-lab/virtual')
    return (
      <main className="widget-lab">
        <VirtualListBench />
      </main>
    );
  return (
    <main className="widget-lab">
      <h1>Banc des widgets</h1>
      <Card name="gauges" title="Jauges">
        <div className="widget-lab-clickable" data-opened={opened} onClick={() => setOpened((n) => n + 1)}>
          <CyberBar value={62} label="Couverture" goal="Objectif 85 %" ariaLabel="Couverture des genres" showGoalMark />
        </div>
        <PushFillBar value={40} />
        <PushFillBar value={0} indeterminate />
        <div className="widget-lab-row">
          <CoverageRing percent={90} lossPercent={20} className="lab-ring-loss" />
          <CoverageRing percent={50} className="lab-ring-plain" />
        </div>
      </Card>
      <Card name="equalizer" title="Égaliseur">
        <PushEqualizer bars={24} />
        <PushEqualizer bars={5} hint={false} className="rail-eq" label="Mini égaliseur du rail" />
      </Card>
      <Card name="text" title="Textes animés">
        <h3>
          <ScrambleText text="Fichiers locaux" className="lab-scramble" />
        </h3>
        <Typewriter text={labTypewriterText} className="lab-typewriter" />
        <button type="button" onClick={() => setCount((c) => c + 100)}>
          <AnimatedCounter value={count} suffix=" pistes" className="lab-counter" />
        </button>
      </Card>
      <Card name="runway" title="Piste pixel">
        {[0, 50, 100, null].map((percent) => (
          <div key={String(percent)} className="widget-lab-runway" data-percent={String(percent)}>
            <PixelRunway percent={percent} />
          </div>
        ))}
      </Card>
      <Card name="canvas" title="Canevas">
        <OrbitCanvas height={160} />
        <div className="widget-lab-row">
          <AuraAvatar name="Camille" color="#7B93D4" size={160} />
          <AuraAvatar name="Image cassée" color="#C9A35A" size={96} pictureUrl="/__missing__/avatar.png" />
          {(['sm', 'md', 'lg', 'xl'] as const).map((size) => (
            <LiveAvatar key={size} name="Jean Dupont" color="#D4897A" size={size} />
          ))}
          <LiveAvatar name="" color="#5EC4B0" variant="add" />
        </div>
        <MagneticField strength={34} radius={120} className="widget-lab-row">
          {['#5EC4B0', '#C4A484', '#7B93D4', '#D4897A'].map((c) => (
            <span key={c} className="mag-node widget-lab-swatch" style={{ background: c }} />
          ))}
        </MagneticField>
        <TiltCard className="widget-lab-tilt">Carte inclinable</TiltCard>
      </Card>
      <Card name="avatars" title="Avatars">
        {avatarNames.map((name) => (
          <div key={name} className="widget-lab-row">
            {(['sm', 'md', 'lg', 'xl'] as const).map((size) => (
              <span key={size} data-size={size}>
                <LiveAvatar name={name} color="#7B93D4" size={size} interactive={false} />
              </span>
            ))}
            {/* The rail's profile bubble and its menu's. */}
            {[40, 34].map((size) => (
              <span key={size} data-size={size}>
                <AuraAvatar name={name} color="#C9A35A" size={size} compact interactive={false} />
              </span>
            ))}
            {[32, 52].map((size) => (
              <span key={size} data-size={`spotify-${size}`}>
                <SpotifyAvatar name={name} size={size} />
              </span>
            ))}
          </div>
        ))}
      </Card>
      <Card name="blocks" title="Petits blocs">
        <button type="button" className="lab-tip-trigger">
          Survole-moi
          <Tooltip text="Une info-bulle" side="bottom" />
        </button>
        <DetectionTimeline events={detections} />
        <DetectionTimeline events={detections} collapsible={false} compact />
        <div className="widget-lab-row">
          {Object.entries(AppIcons).map(([name, Icon]) => (
            <span key={name} title={name}>
              <Icon />
            </span>
          ))}
        </div>
        <HistorySkeleton cards={1} />
        <SpotifySkeleton />
      </Card>
      <VirtualListBench />
    </main>
  );
}
