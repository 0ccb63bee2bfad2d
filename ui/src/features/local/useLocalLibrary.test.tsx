// The local screen's controller without its layout: the scan, the lookup, the cleaning, the
// organise step and the jobs it mirrors, driven through the fake bridge.
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ScanResult, Track } from '../../lib/records';
import * as history from '../../stores/analysisHistory';
import { listJobs } from '../../stores/jobs';
import { PrefsProvider } from '../../stores/prefs';
import { fake, settle } from '../../test/fakeBridge';
import { track } from '../../test/tracks';
import { FxProvider } from '../../widgets/fx';
import { useLocalLibrary } from './useLocalLibrary';

const wrapper = ({ children }: { children: ReactNode }) => (
  <PrefsProvider>
    <FxProvider>{children}</FxProvider>
  </PrefsProvider>
);
const mount = () => renderHook(() => useLocalLibrary(), { wrapper });
type Hook = ReturnType<typeof mount>;
const run = async (hook: Hook, action: (s: Hook['result']['current']) => unknown) => {
  await act(async () => {
    await action(hook.result.current);
    await settle();
  });
};

// Rock: two tracks and one of exactly 3:00; one without genre.
const rock = (path: string, fields: Partial<Track> = {}) => track({ path, title: path.slice(3), artist: `A ${path}`, ...fields });
const tracks = [rock('/m/r1'), rock('/m/r2'), rock('/m/r3', { durationSecs: 180 }), rock('/m/u1', { genre: 'Sans genre', folder: 'Sans genre' })];
const scanOf = (list: Track[]): ScanResult => ({
  root: '/m',
  fileCount: list.length,
  unreadCount: 0,
  unknownCount: 1,
  lookedUpCount: 0,
  sortedPercent: 75,
  groups: [
    { genre: 'Rock', folder: 'Rock', tracks: list.filter((t) => t.genre === 'Rock') },
    { genre: 'Sans genre', folder: 'Sans genre', tracks: list.filter((t) => t.genre !== 'Rock') },
  ],
});

beforeEach(() => {
  history.resetAnalysisHistory();
  localStorage.clear();
});
afterEach(() => localStorage.clear());

async function scanned() {
  fake().folderAnswers = ['/m'];
  fake().answer('scan_local_library', scanOf(tracks));
  const hook = mount();
  await run(hook, (s) => s.pick());
  return hook;
}

describe('the local controller', () => {
  it('holds the page\'s motion from a scan\'s answer until its plan is in, and not for a refused scan', async () => {
    // The value each change of the mark replaced: set (from none), then taken off (from "on").
    const held: (string | null)[] = [];
    const watch = new MutationObserver((changes) => held.push(...changes.map((c) => c.oldValue)));
    watch.observe(document.documentElement, { attributes: true, attributeOldValue: true, attributeFilter: ['data-plan-coming'] });
    try {
      const hook = await scanned();
      await settle();
      expect(hook.result.current.session.scan?.fileCount).toBe(4);
      expect(held).toEqual([null, 'on']);
      held.length = 0;
      fake().answer('scan_local_library', () => {
        throw 'Ce chemin n’est pas un dossier.';
      });
      await run(hook, (s) => s.rescan());
      expect(hook.result.current.session.errorText).toBe('Ce chemin n’est pas un dossier.');
      await settle();
      expect(held).toEqual([]);
      expect(document.documentElement.hasAttribute('data-plan-coming')).toBe(false);
    } finally {
      watch.disconnect();
    }
  });

  it('holds the page\'s motion from the scan\'s grouping on, before its answer comes, and lets go when the scan fails', async () => {
    const marked = () => document.documentElement.getAttribute('data-plan-coming');
    const report = (phase: string) => fake().emit('local-scan-progress', { phase, done: 4, total: 4, label: '', fileName: null });
    let answer!: (scan: unknown) => void;
    let refuse!: (why: string) => void;
    fake().folderAnswers = ['/m'];
    fake().answer('scan_local_library', () => new Promise((resolve) => (answer = resolve)));
    const hook = mount();
    await run(hook, (s) => void s.pick());
    await run(hook, () => report('tags'));
    expect(marked()).toBeNull();
    await run(hook, () => report('group'));
    // The grouping's report shows with the hold, not a frame later: one change for the view to draw.
    expect([marked(), hook.result.current.session.scanProgress?.phase]).toEqual(['on', 'group']);
    await run(hook, () => answer(scanOf(tracks)));
    await settle();
    expect([hook.result.current.session.scan?.fileCount, marked()]).toEqual([4, null]);
    fake().answer('scan_local_library', () => new Promise((_, reject) => (refuse = reject)));
    await run(hook, (s) => void s.rescan());
    await run(hook, () => report('group'));
    expect(marked()).toBe('on');
    await run(hook, () => refuse('Ce chemin n’est pas un dossier.'));
    expect([hook.result.current.session.errorText, marked()]).toEqual(['Ce chemin n’est pas un dossier.', null]);
  });

  it('scans the picked folder into a plan and shows the scan job only while it runs', async () => {
    let release!: () => void;
    fake().folderAnswers = ['/m'];
    fake().answer('scan_local_library', () => new Promise((resolve) => (release = () => resolve(scanOf(tracks)))));
    const hook = mount();
    await run(hook, (s) => void s.pick());
    expect(hook.result.current.session.busy).toBe('scan');
    expect(listJobs().map((j) => j.id)).toEqual(['local-scan']);
    await run(hook, () => release());
    const s = hook.result.current;
    // The 3:00 track is out of the pool by default: 2 of 3 counted tracks are classified.
    expect([s.session.busy, s.session.root, s.shownPercent, s.plan.folderCount]).toEqual([null, '/m', 67, 1]);
    expect(listJobs()).toEqual([]);
  });

  it('keeps the previous scan and says why when a rescan fails', async () => {
    const hook = await scanned();
    fake().answer('scan_local_library', () => {
      throw 'Ce chemin n’est pas un dossier.';
    });
    await run(hook, (s) => s.rescan());
    expect(hook.result.current.session.errorText).toBe('Ce chemin n’est pas un dossier.');
    expect(hook.result.current.session.scan?.fileCount).toBe(4);
    expect(hook.result.current.session.busy).toBeNull();
  });

  it.each([
    ['the 3:00 tracks excluded', { parasites: true, duplicates: true, truncated: true }, 2, 3, [67, 0, 33]],
    ['nothing excluded', { parasites: false, duplicates: false, truncated: false }, 3, 4, [50, 25, 25]],
  ] as const)('with %s, the plan, the import and the shares of the counted pool hold what the cleaning keeps', async (_, filter, rockCount, importCount, shares) => {
    const hook = await scanned();
    await run(hook, (s) => s.exclusion.change(filter, 'toggle'));
    const s = hook.result.current;
    expect(s.plan.visibleFolders.find((g) => g.genre === 'Rock')?.tracks.length).toBe(rockCount);
    expect(s.plan.importTracks).toHaveLength(importCount);
    // Classified, loss and without genre: side by side on the summary, they add up to 100.
    expect([s.shownPercent, s.exclusion.shares.loss.percent, s.exclusion.shares.withoutGenre.percent]).toEqual(shares);
  });

  it('files a track by hand and lets the genre lookup raise the share', async () => {
    const hook = await scanned();
    await run(hook, (s) => s.assignManually('/m/u1', 'Jazz\\Swing', 'Jazz · Swing'));
    expect(hook.result.current.plan.unknownTracks).toEqual([]);
    expect(hook.result.current.plan.visibleFolders.map((g) => g.folder)).toContain('Jazz\\Swing');
    const found = tracks.map((t) => ({ ...t, genre: 'Rock', folder: 'Rock' }));
    fake().answer('enrich_local_genres', { ...scanOf(found), unknownCount: 0, sortedPercent: 100, groups: [{ genre: 'Rock', folder: 'Rock', tracks: found }] });
    await run(hook, (s) => s.detectGenres());
    expect(hook.result.current.shownPercent).toBe(100);
  });

  it('records an analysis as it lands: removing it at once removes that one, and the one before stays', async () => {
    const earlier = { ...scanOf([rock('/a/r1')]), root: '/a' };
    history.recordAnalysis({ root: '/a', scan: earlier, selectedFolder: null, mode: 'copy' });
    fake().folderAnswers = ['/m'];
    fake().answer('scan_local_library', scanOf(tracks));
    const hook = mount();
    // Read in the same task as the scan's end, before the screen draws anything more.
    let listed: string[] = [];
    await run(hook, async (s) => {
      await s.pick();
      listed = history.listAnalyses().map((a) => a.root);
    });
    expect(listed).toEqual(['/m', '/a']);
    await run(hook, (s) => s.forget());
    expect(history.listAnalyses().map((a) => a.root)).toEqual(['/a']);
    expect(hook.result.current.session.root).toBe('/a');
  });

  it('sends nothing to organise when a move is not confirmed', async () => {
    const hook = await scanned();
    await run(hook, (s) => s.dialogs.setMode('move'));
    fake().confirmAnswers = [false];
    await run(hook, (s) => s.organize('/dest', 'artistTitle', false));
    expect(fake().calls.filter((c) => c.cmd === 'organize_local_library')).toEqual([]);
    expect(hook.result.current.session.busy).toBeNull();
  });
});
