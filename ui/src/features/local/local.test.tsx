import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { importStats, noExclusion } from '../../lib/exclusion';
import type { ScanResult } from '../../lib/records';
import * as history from '../../stores/analysisHistory';
import { setUserScope } from '../../stores/userScope';
import { fake, settle } from '../../test/fakeBridge';
import { track } from '../../test/tracks';
import { AnalysisFeed } from './AnalysisFeed';
import { LocalLibraryView } from './LocalLibraryView';
import { FolderDetail } from './PlanWorkspace';
import { LocalScreenGiven } from './LocalScreenContext';
import type { LocalScreen } from './useLocalScreen';
import { CommandDeck, KpiGrid } from './Workbench';

afterEach(cleanup);

const noop = () => {};

describe('the analysis feed', () => {
  it('shows the share of a scan and the file being read', () => {
    render(<AnalysisFeed mode="scan" scanProgress={{ phase: 'tags', done: 40, total: 200, label: 'Lecture des tags', fileName: 'a.mp3' }} lookupProgress={null} />);
    expect(screen.getByText('20 % · 40 / 200 titres')).toBeTruthy();
    expect(screen.getByText('a.mp3')).toBeTruthy();
    expect(screen.getByText('scan.sh')).toBeTruthy();
  });

  it('without a total shows the tips and "Préparation…"', () => {
    render(<AnalysisFeed mode="lookup" scanProgress={null} lookupProgress={{ done: 0, total: 0, artist: '' }} />);
    expect(screen.getByText('En cours · Préparation…')).toBeTruthy();
    expect(screen.getByText('On cherche les genres manquants…').getAttribute('aria-current')).toBe('true');
    expect(screen.getByText('lookup.sh')).toBeTruthy();
  });

  it('holds its headline, its tip and its runway while the plan is on its way, and moves on once let go', () => {
    vi.useFakeTimers();
    try {
      const typed = () => document.querySelector('.analysis-headline')?.textContent ?? '';
      const activeTip = () => document.querySelector('.analysis-tip.is-active')?.textContent;
      // The runway's hero and props, as drawn (their lit cells).
      const runway = () => document.querySelector('.term-pixel')?.innerHTML ?? '';
      const feed = (still: boolean) => <AnalysisFeed mode="scan" scanProgress={null} lookupProgress={null} still={still} />;
      const { rerender } = render(feed(false));
      act(() => void vi.advanceTimersByTime(18 * 5));
      const before = typed();
      expect(before).toBe('On ou');
      rerender(feed(true));
      const drawn = runway();
      act(() => void vi.advanceTimersByTime(10_000));
      expect(typed()).toBe(before);
      expect(activeTip()).toBe('On ouvre ton dossier sans toucher aux titres…');
      expect(runway()).toBe(drawn);
      rerender(feed(false));
      act(() => void vi.advanceTimersByTime(18 * 3));
      expect(typed()).toBe('On ouvre');
      act(() => void vi.advanceTimersByTime(3200));
      expect(activeTip()).toBe('On repère les MP3, FLAC, M4A et compagnie…');
      const moving = new Set<string>();
      for (let tick = 0; tick < 4; tick++) {
        act(() => void vi.advanceTimersByTime(130));
        moving.add(runway());
      }
      expect(moving.size).toBeGreaterThan(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['typing', false, ''],
    ['held', true, 'Regroupement des titres par genre'],
  ])('shows a new line from the commit that brings it (%s): never cut where the last line stood', (_, still, first) => {
    vi.useFakeTimers();
    try {
      const at = (label: string, held: boolean) => (
        <AnalysisFeed mode="scan" scanProgress={{ phase: 'tags', done: 10, total: 200, label, fileName: null }} lookupProgress={null} still={held} />
      );
      const { rerender } = render(at('Lecture des tags', false));
      act(() => void vi.advanceTimersByTime(18 * 5));
      rerender(at('Lecture des tags', still));
      const headline = document.querySelector('.analysis-headline')!;
      const before = headline.textContent;
      expect(before).toBe('Lectu');
      // Every text the headline holds on its way to the new line, commit after commit.
      const watch = new MutationObserver(() => {});
      watch.observe(headline, { subtree: true, characterData: true, characterDataOldValue: true, childList: true });
      rerender(at('Regroupement des titres par genre', still));
      const held = watch
        .takeRecords()
        .map((r) => (r.type === 'characterData' ? r.oldValue : [...r.removedNodes].map((n) => n.textContent).join('')))
        .filter((text) => text !== null && text !== '');
      watch.disconnect();
      expect(headline.textContent).toBe(first);
      expect(new Set(held)).toEqual(new Set([before]));
    } finally {
      vi.useRealTimers();
    }
  });

  it('takes a report that comes while held in one step: the bar at its value, the whole line, the runway where it stood', () => {
    vi.useFakeTimers();
    try {
      const width = () => (document.querySelector('.analysis-bar .push-fill-inner') as HTMLElement | null)?.style.width;
      const runway = () => document.querySelector('.term-pixel')?.outerHTML ?? '';
      const at = (done: number, still: boolean, label = 'Lecture des tags') => (
        <AnalysisFeed mode="scan" scanProgress={{ phase: 'tags', done, total: 200, label, fileName: null }} lookupProgress={null} still={still} />
      );
      const { rerender } = render(at(50, false));
      act(() => void vi.advanceTimersByTime(2000));
      rerender(at(100, true));
      const held = runway();
      rerender(at(200, true, 'Regroupement des titres par genre'));
      // Not a single frame goes by: the value is drawn as the report is.
      expect(width()).toBe('100%');
      expect(document.querySelector('.analysis-headline')?.textContent).toBe('Regroupement des titres par genre');
      const widths = new Set<string | undefined>();
      for (let frame = 0; frame < 10; frame++) {
        act(() => void vi.advanceTimersByTime(16));
        widths.add(width());
      }
      expect([...widths]).toEqual(['100%']);
      expect(runway()).toBe(held);
      expect(screen.getByText('100 % · 200 / 200 titres')).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

const scanWith = (tracks: ReturnType<typeof track>[], extra: Partial<ScanResult> = {}): ScanResult => ({
  root: '/m',
  fileCount: tracks.length,
  unreadCount: 0,
  unknownCount: tracks.filter((t) => t.genre === 'Sans genre').length,
  lookedUpCount: 0,
  sortedPercent: 0,
  groups: [{ genre: tracks[0]?.genre ?? 'Rock', folder: tracks[0]?.folder ?? 'Rock', tracks }],
  ...extra,
});

describe('the workbench', () => {
  it('accents the main tile at exactly 85 %', () => {
    const tracks = Array.from({ length: 20 }, (_, i) => track({ path: `/m/${i}`, title: `T${i}` }));
    const scan = scanWith(tracks);
    const summary = { scan, stats: importStats(tracks, noExclusion), shownPercent: 85, folderCount: 1, duplicateCount: 0, allWithoutGenre: false, importCount: 20 };
    const { container } = render(
      <LocalScreenGiven parts={{ summary }}>
        <KpiGrid active={false} />
      </LocalScreenGiven>,
    );
    expect(container.querySelector('.kpi-hero.is-accent')).toBeTruthy();
    expect(screen.getByText('Objectif 85 % atteint — tu peux créer les dossiers')).toBeTruthy();
  });

  it('disables the import when every track is without genre', () => {
    const tracks = [track({ path: '/m/a', genre: 'Sans genre', folder: 'Sans genre' })];
    const scan = scanWith(tracks);
    const summary = { scan, stats: importStats(tracks, noExclusion), shownPercent: 0, folderCount: 0, duplicateCount: 0, allWithoutGenre: true, importCount: 1 };
    const steps = { busy: null, onDetect: noop, onTriage: noop, onOrganize: noop };
    render(
      <LocalScreenGiven parts={{ summary, steps }}>
        <CommandDeck />
      </LocalScreenGiven>,
    );
    expect(screen.getByText(/^Beaucoup de titres sans genre/)).toBeTruthy();
    const button = screen.getByRole('button', { name: /^Importer le tri/ }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('Classe d’abord des titres dans des genres avant d’importer');
  });
});

describe('the folder detail', () => {
  it('lists 100 of 150 tracks and says how many are left', () => {
    const tracks = Array.from({ length: 150 }, (_, i) => track({ path: `/m/${i}.mp3`, title: `T${i}`, artist: 'Ana' }));
    const part: LocalScreen['tracks'] = {
      libraryTracks: tracks,
      planTracks: tracks,
      artistFilter: null,
      trackSortKey: 'title',
      pendingIsolateCount: 0,
      onArtistFilter: noop,
      onTrackSort: noop,
      onIsolate: noop,
      onPreview: noop,
    };
    render(
      <LocalScreenGiven parts={{ tracks: part }}>
        <FolderDetail group={{ genre: 'Rock', folder: 'Rock', tracks }} />
      </LocalScreenGiven>,
    );
    expect(screen.getByText('+ 50 autres titres dans ce dossier')).toBeTruthy();
    expect(screen.getByText('150 titres')).toBeTruthy();
  });
});

describe('the local screen', () => {
  it('with analyses in the history and none open, points to the history', async () => {
    history.resetAnalysisHistory();
    setUserScope('u_1');
    try {
      const kept = { id: 'a-1', userId: 'u_1', root: '/m', savedAt: 1, selectedFolder: null, mode: 'copy', fileCount: 1, unreadCount: 0, unknownCount: 0, lookedUpCount: 0, sortedPercent: 100, groupCount: 1, folderCount: 1, durationSecs: 0, topGenres: [], detectionLog: [], isActive: true };
      fake().answer('db_list_scans', [kept]);
      fake().answer('db_get_scan', null);
      await history.loadAnalysesFromDb();
      render(<LocalLibraryView />);
      await act(settle);
      expect(screen.getByRole('heading', { name: 'Reprendre une analyse déjà faite' })).toBeTruthy();
      expect(document.querySelector('.empty-text')?.textContent).toBe(
        'Tes analyses précédentes sont dans Historique (menu de gauche). Tu peux aussi choisir un nouveau dossier ici — on lit les infos des titres sans rien déplacer.',
      );
    } finally {
      setUserScope(null);
      history.resetAnalysisHistory();
    }
  });

  it('refuses a sensitive folder without calling the core, and keeps nothing on cancel', async () => {
    fake().folderAnswers = ['/home/ana/.ssh', null];
    render(<LocalLibraryView />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Choisir un dossier de musique/ }));
      await settle();
    });
    expect(screen.getByRole('alert').textContent).toBe('Ce chemin n’est pas autorisé.');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Choisir un dossier de musique/ }));
      await settle();
    });
    expect(fake().calls.filter((c) => c.cmd === 'scan_local_library')).toEqual([]);
    expect(screen.getByText('Par où commencer ?')).toBeTruthy();
  });
});
