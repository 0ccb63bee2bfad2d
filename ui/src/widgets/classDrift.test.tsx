// Every class a shared widget puts on an element, and every style variable it sets inline, must be
// something the joined style sheet knows; otherwise the widget renders unstyled without any error.
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultPrefs } from '../lib/prefs';
import {
  AnimatedCounter,
  AppIcons,
  ArtistListSkeleton,
  AuraAvatar,
  CoverageRing,
  CoverSkeleton,
  CyberBar,
  DetectionTimeline,
  DictionarySkeleton,
  HistorySkeleton,
  HomeSkeleton,
  LiveAvatar,
  LocalAnalysisSkeleton,
  MagneticField,
  OrbitCanvas,
  PixelRunway,
  ProfileSkeleton,
  PushEqualizer,
  PushFillBar,
  ScrambleText,
  SearchListSkeleton,
  SettingsSkeleton,
  SpotifySkeleton,
  TiltCard,
  Tooltip,
  Typewriter,
  VirtualList,
} from '.';
import { FxProvider, MagneticCursor, useFx } from './fx';

vi.mock('../stores/prefs', async (importOriginal) => {
  const real = await importOriginal<typeof import('../stores/prefs')>();
  return { ...real, usePrefs: () => ({ ...real.usePrefs(), prefs: { ...defaultPrefs, cursor: true, toasts: true, particles: true } }) };
});

const stylesDir = join(dirname(fileURLToPath(import.meta.url)), '../styles');
const joinSheet = (file: string): string =>
  readFileSync(file, 'utf8').replace(/@import\s+['"](\.\.?\/[^'"]+)['"]\s*;/g, (_, name: string) => joinSheet(join(dirname(file), name)));
const sheet = joinSheet(join(stylesDir, 'index.css')).replace(/\/\*[\s\S]*?\*\//g, '');
const sheetClasses = new Set([...sheet.matchAll(/\.(-?[a-zA-Z_][\w-]*)/g)].map((m) => m[1]));
const sheetVars = new Set([...sheet.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]));

// Hooks for tests and callers' own classes, never styled by the shared sheet.
const allowed = new Set(['lab-extra']);

function classesAndVars(root: ParentNode): { classes: Set<string>; vars: Set<string> } {
  const classes = new Set<string>();
  const vars = new Set<string>();
  for (const el of root.querySelectorAll('*')) {
    for (const name of el.classList) classes.add(name);
    const style = (el as HTMLElement).style;
    if (style) for (let i = 0; i < style.length; i++) if (style[i].startsWith('--')) vars.add(style[i]);
  }
  return { classes, vars };
}

function ToastProbe() {
  const fx = useFx();
  return (
    <button type="button" onClick={() => (fx.toast({ kind: 'ok', title: 'Fait', body: 'Corps' }), fx.flash())}>
      go
    </button>
  );
}

const event = { at: 1_700_000_000_000, percent: 60, delta: 4, reason: 'Dictionnaire' };
const cases: [string, () => ReactElement, ((c: HTMLElement) => void)?, string?][] = [
  ['CyberBar', () => <CyberBar value={50} label="Tri" goal="but 85%" ariaLabel="Tri" showGoalMark />],
  ['CyberBar low', () => <CyberBar value={10} label="Tri" goal="g" ariaLabel="Tri" />],
  ['CyberBar high', () => <CyberBar value={90} label="Tri" goal="g" ariaLabel="Tri" />],
  ['PushFillBar', () => <PushFillBar value={40} className="lab-extra" />],
  ['PushFillBar indeterminate', () => <PushFillBar value={40} indeterminate />],
  ['CoverageRing', () => <CoverageRing percent={60} lossPercent={20} />],
  ['PushEqualizer', () => <PushEqualizer bars={8} />],
  ['PushEqualizer rail', () => <PushEqualizer className="rail-eq" bars={5} hint={false} />],
  ['OrbitCanvas', () => <OrbitCanvas />],
  ['MagneticField', () => <MagneticField><span className="mag-node">a</span></MagneticField>],
  ['AuraAvatar', () => <AuraAvatar name="Ana Lys" color="#7dffd4" />],
  ['AuraAvatar compact', () => <AuraAvatar name="Ana Lys" color="#7dffd4" compact interactive={false} />],
  ...(['sm', 'md', 'lg', 'xl'] as const).map(
    (size): [string, () => ReactElement] => [`LiveAvatar ${size}`, () => <LiveAvatar name="Ana" color="#7dffd4" size={size} />],
  ),
  ['LiveAvatar add', () => <LiveAvatar name="+" color="#7dffd4" variant="add" />],
  ['TiltCard', () => <TiltCard className="module-card">x</TiltCard>],
  ['ScrambleText', () => <ScrambleText text="Titre" />],
  ['AnimatedCounter', () => <AnimatedCounter value={12} />],
  ['Typewriter', () => <Typewriter text="Bonjour" />],
  ...([null, 0, 50, 100] as const).map((p): [string, () => ReactElement] => [`PixelRunway ${p}`, () => <PixelRunway percent={p} />]),
  ['Tooltip', () => <button type="button">i<Tooltip text="Aide" side="bottom" /></button>, (c) => fireEvent.pointerEnter(c.querySelector('button')!), '.app-tip'],
  ['VirtualList', () => <VirtualList items={Array.from({ length: 40 }, (_, i) => i)} itemKey={(i) => i} renderItem={(i) => <span>{i}</span>} />],
  ['VirtualList short', () => <VirtualList items={[1, 2]} itemKey={(i) => i} renderItem={(i) => <span>{i}</span>} />],
  ['DetectionTimeline', () => <DetectionTimeline events={[event, { ...event, delta: -2 }]} collapsible={false} compact />],
  ['DetectionTimeline collapsed', () => <DetectionTimeline events={[event]} />],
  ['AppIcons', () => <>{Object.values(AppIcons).map((Icon, i) => <Icon key={i} />)}</>],
  ...(
    [DictionarySkeleton, SpotifySkeleton, LocalAnalysisSkeleton, HistorySkeleton, ProfileSkeleton, HomeSkeleton, SettingsSkeleton,
      ArtistListSkeleton, SearchListSkeleton, CoverSkeleton] as (() => ReactElement)[]
  ).map((Skeleton, i): [string, () => ReactElement] => [`skeleton ${i}`, () => <Skeleton />]),
  ['MagneticCursor', () => <MagneticCursor />],
  ['FxProvider with a toast and a flash', () => <FxProvider><ToastProbe /></FxProvider>, (c) => {
    const button = c.querySelector('button')!;
    fireEvent.pointerDown(button, { clientX: 5, clientY: 5 });
    fireEvent.click(button);
  }, '.toast'],
];

// jsdom has no layout observers; the widgets only need them to exist.
vi.stubGlobal(
  'ResizeObserver',
  class {
    observe() {}
    unobserve() {}
    disconnect() {}
  },
);

afterEach(() => cleanup());

describe('widget classes against the style sheet', () => {
  it.each(cases)('%s uses only classes and variables the sheet defines', (_, make, poke, shows) => {
    const { container } = render(make());
    if (poke) act(() => poke(container));
    if (shows) expect(document.body.querySelector(shows)).not.toBeNull();
    const { classes, vars } = classesAndVars(document.body);
    expect([...classes].filter((name) => !sheetClasses.has(name) && !allowed.has(name))).toEqual([]);
    expect([...vars].filter((name) => !sheetVars.has(name))).toEqual([]);
  });
});
