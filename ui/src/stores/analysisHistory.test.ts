import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScanResult } from '../lib/records';
import { fake, settle } from '../test/fakeBridge';
import { track } from '../test/tracks';
import * as history from './analysisHistory';
import * as imports from './importHistory';
import { setUserScope } from './userScope';

const scanOf = (root: string, fileCount: number, sortedPercent: number): ScanResult => ({
  root,
  fileCount,
  unreadCount: 0,
  unknownCount: 0,
  lookedUpCount: 0,
  sortedPercent,
  groups: [{ genre: 'Rock', folder: 'Rock', tracks: [track({ path: `${root}/a.mp3`, musicalKey: undefined as never })] }],
});

const record = (root: string, fileCount: number, sortedPercent: number, extra: Partial<history.AnalysisRecord> = {}) =>
  history.recordAnalysis({ root, scan: scanOf(root, fileCount, sortedPercent), selectedFolder: null, mode: 'copy', ...extra });

beforeEach(() => {
  history.resetAnalysisHistory();
  imports.resetImportHistory();
  setUserScope('u_1');
});

describe('analysis history', () => {
  it('the same result twice changes only the folder and mode, and logs nothing', () => {
    record('/m', 5, 50);
    const first = history.listAnalyses()[0];
    record('/m/', 5, 50, { selectedFolder: 'Rock', mode: 'move' });
    const [again] = history.listAnalyses();
    expect(history.listAnalyses()).toHaveLength(1);
    expect(again).toMatchObject({ id: first.id, savedAt: first.savedAt, selectedFolder: 'Rock', mode: 'move' });
    expect(again.detectionLog).toHaveLength(1);
  });

  it('keys roots by case: /Music and /music are two entries', () => {
    record('/Music', 5, 50);
    record('/music', 5, 50);
    expect(history.listAnalyses().map((a) => a.root)).toEqual(['/music', '/Music']);
  });

  it('logs a change of the sorted share with its reason, and none for the same share', () => {
    record('/m', 5, 50);
    record('/m', 6, 50);
    record('/m', 6, 70, { reason: '  Tri manuel ' });
    record('/m', 7, 80);
    expect(history.listAnalyses()[0].detectionLog.map((e) => [e.percent, e.delta, e.reason])).toEqual([
      [50, 50, 'Analyse initiale'],
      [70, 20, 'Tri manuel'],
      [80, 10, 'Mise à jour'],
    ]);
  });

  it('keeps the last 14 log entries', () => {
    for (let i = 0; i <= 20; i++) record('/m', 5, i);
    const log = history.listAnalyses()[0].detectionLog;
    expect(log).toHaveLength(14);
    expect(log.at(-1)!.percent).toBe(20);
  });

  it('the 25th folder pushes the oldest out and deletes it in the core', async () => {
    for (let i = 0; i < 25; i++) record(`/m${i}`, 1, 10);
    expect(history.listAnalyses()).toHaveLength(24);
    expect(history.listAnalyses().at(-1)!.root).toBe('/m1');
    // The deletion waits behind the 25 saves, each written in slices over several turns.
    const deleted = await vi.waitFor(() => {
      const sent = fake().calls.filter((c) => c.cmd === 'db_delete_scan');
      expect(sent).toHaveLength(1);
      return sent;
    });
    expect(history.cachedScanResult(deleted[0].args!.scanId as string)).toBeNull();
  });

  it('saves the whole entry and result, musicalKey null when missing', async () => {
    record('/m', 5, 50);
    const call = await vi.waitFor(() => {
      const sent = fake().calls.find((c) => c.cmd === 'db_save_scan');
      expect(sent).toBeDefined();
      return sent!;
    });
    const saved = call.args!.payload as {
      scan: Record<string, unknown>;
      result: ScanResult;
    };
    expect(saved.scan).toMatchObject({ userId: 'u_1', isActive: true, root: '/m', groupCount: 1 });
    expect(saved.result.groups[0].tracks[0].musicalKey).toBeNull();
  });

  it('sends its writes in the order they were made, a save still being written included', async () => {
    const big = scanOf('/big', 6000, 40);
    big.groups[0].tracks = Array.from({ length: 6000 }, (_, i) => track({ path: `/big/${i}.mp3` }));
    history.recordAnalysis({ root: '/big', scan: big, selectedFolder: null, mode: 'copy' });
    const id = history.listAnalyses()[0].id;
    // Changing the scan's groups afterwards does not reach the text being written.
    big.groups[0].tracks.length = 1;
    history.forgetAnalysis(id);
    await vi.waitFor(() => expect(fake().calls.length).toBeGreaterThanOrEqual(2));
    expect(fake().sent()).toEqual(['db_save_scan', 'db_delete_scan']);
    const saved = fake().calls[0].args!.payload as { result: ScanResult };
    expect(saved.result.groups[0].tracks).toHaveLength(6000);
    expect(fake().calls[1].args).toEqual({ scanId: id });
  });

  it('sends quick changes of one analysis once, as it is last, and the same record not at all', async () => {
    const scan = scanOf('/m', 5, 50);
    for (const selectedFolder of [null, 'Rock', 'Jazz']) history.recordAnalysis({ root: '/m', scan, selectedFolder, mode: 'copy' });
    await settle();
    history.recordAnalysis({ root: '/m', scan, selectedFolder: 'Jazz', mode: 'copy' });
    await settle();
    expect(fake().sent()).toEqual(['db_save_scan']);
    expect((fake().calls[0].args!.payload as { scan: { selectedFolder: string } }).scan.selectedFolder).toBe('Jazz');
  });

  it('forgets by id, else every entry of that folder; the first left becomes active', () => {
    record('/a', 1, 1);
    record('/b', 1, 1);
    record('/a/', 2, 2); // same folder, updates /a and makes it active
    expect(history.activeAnalysis()!.root).toBe('/a/');
    history.forgetAnalysis('/a');
    expect(history.listAnalyses().map((a) => a.root)).toEqual(['/b']);
    expect(history.activeAnalysis()!.root).toBe('/b');
  });

  it('sends nothing without a user scope', () => {
    setUserScope(null);
    record('/m', 1, 1);
    expect(fake().calls).toEqual([]);
  });

  it('loads the stored scans, the flagged one active, and caches their results', async () => {
    const stored = (id: string, isActive: boolean) => ({ ...scanOf('/m', 1, 1), id, userId: 'u_1', savedAt: 1, selectedFolder: null, mode: '', groupCount: 1, folderCount: 1, durationSecs: 0, topGenres: [], detectionLog: [], isActive });
    fake().answer('db_list_scans', [stored('a-1', false), stored('a-2', true)]);
    fake().answer('db_get_scan', (args: { scanId: string }) => scanOf(`/${args.scanId}`, 1, 1));
    await history.loadAnalysesFromDb();
    expect(history.activeAnalysis()!.id).toBe('a-2');
    expect(history.listAnalyses()[0].mode).toBe('copy');
    expect(history.cachedScanResult('a-1')!.root).toBe('/a-1');
  });
});

describe('a request to open an analysis', () => {
  it('waits until the screen takes it, once, and names only a kept analysis', async () => {
    record('/a', 5, 50);
    record('/b', 5, 60);
    const a = history.listAnalyses().find((e) => e.root === '/a')!;
    history.requestOpenAnalysis(a.id);
    expect(history.pendingOpenRequest()?.id).toBe(a.id);
    expect(history.takeOpenRequest()?.id).toBe(a.id);
    expect(history.takeOpenRequest()).toBeNull();
    history.requestOpenAnalysis('a-gone');
    expect(history.takeOpenRequest()).toBeNull();
    history.requestOpenAnalysis(a.id);
    history.resetAnalysisHistory();
    expect(history.pendingOpenRequest()).toBeNull();
    await settle(); // the two saves reach the core before the next test counts its calls
  });
});

describe('import history', () => {
  const summary = (likedCount: number) => ({ syncedAt: null, displayName: 'Ana', likedCount, artistCount: 1, classifiedArtists: 1, groups: [] });
  const add = (profileId: string, likedCount: number) =>
    imports.addImportSnapshot({ profileId, profileName: 'P', displayName: null, avatarUrl: null, knowledge: summary(likedCount) });

  it('an unchanged summary of the same profile makes no new snapshot; another profile does', () => {
    add('p1', 3);
    add('p1', 3);
    expect(imports.importsOf()).toHaveLength(1);
    add('p2', 3);
    expect(imports.importsOf().map((s) => s.profileId)).toEqual(['p2', 'p1']);
    expect(imports.importsOf('p1')).toHaveLength(1);
  });

  it('re-sends the whole list with the active flag, keeping 24', async () => {
    for (let i = 0; i < 25; i++) add('p1', i);
    await settle();
    expect(imports.importsOf()).toHaveLength(24);
    const last = fake().calls.slice(-24).map((c) => c.args!.import as { isActive: boolean; userId: string });
    expect(last.filter((s) => s.isActive)).toHaveLength(1);
    expect(last.every((s) => s.userId === 'u_1')).toBe(true);
  });

  it('a forgotten snapshot comes back with the next load', async () => {
    add('p1', 1);
    const [snapshot] = imports.importsOf();
    imports.forgetImport(snapshot.id);
    expect(imports.importsOf()).toEqual([]);
    fake().answer('db_list_spotify_imports', [{ ...snapshot, userId: 'u_1', isActive: false }]);
    await imports.loadImportsFromDb();
    expect(imports.importsOf().map((s) => s.id)).toEqual([snapshot.id]);
    expect(imports.activeImport()!.id).toBe(snapshot.id);
  });
});
