// The current user's analyses of local folders, newest first, mirrored to the core: one entry
// per folder, with its scan result and the log of how the sorted share moved.

import * as api from '../api/collections';
import { openAnalysisBus } from '../core/buses';
import {
  analysisMeta,
  maxAnalyses,
  maxDetectionLog,
  metaChangeKey,
  rootKey,
  scanChangeKey,
  type AnalysisMeta,
} from '../lib/histories';
import { dashId } from '../lib/ids';
import { pageForm, type DbLibraryScan, type DbSaveScanPayload, type ScanResult } from '../lib/records';
import { currentUserScope } from './userScope';

let activeId: string | null = null;
let analyses: AnalysisMeta[] = [];
// The analysis asked for from another screen; it waits here until "Mes fichiers" takes it, so an
// ask made before that screen is mounted still opens the right analysis.
let openRequest: string | null = null;
const results = new Map<string, ScanResult>();

const ignore = () => {};

// Writes reach the core in the order they were made: an analysis still being written in slices is
// not overtaken by a later save, activation or deletion of its row.
let writes: Promise<unknown> = Promise.resolve();
function write(send: () => Promise<unknown>): void {
  writes = writes.then(send).catch(ignore);
}

export const listAnalyses = (): AnalysisMeta[] => analyses;

export const activeAnalysis = (): AnalysisMeta | null =>
  analyses.find((a) => a.id === activeId) ?? analyses[0] ?? null;

export const cachedScanResult = (id: string): ScanResult | null => results.get(id) ?? null;

export async function loadScanResult(id: string): Promise<ScanResult | null> {
  const cached = results.get(id);
  if (cached) return cached;
  try {
    const result = await api.fetchScan(id);
    if (result) results.set(id, result);
    return result ?? null;
  } catch {
    return null;
  }
}

export function activateAnalysis(id: string): AnalysisMeta | null {
  const entry = analyses.find((a) => a.id === id);
  if (!entry) return null;
  activeId = id;
  const userId = currentUserScope();
  if (userId) write(() => api.setActiveScan(userId, id));
  return entry;
}

// The saves not yet sent, by analysis: a newer record of the same analysis takes the place of
// the one still waiting, so quick changes of a large analysis send it once, as it is last.
const waitingSaves = new Map<string, DbSaveScanPayload>();

function saveAnalysis(meta: AnalysisMeta, result: ScanResult) {
  const userId = currentUserScope();
  if (!userId) return;
  const scan: DbLibraryScan = { ...meta, userId, isActive: meta.id === activeId, detectionLog: meta.detectionLog ?? [] };
  // The groups as they are now: the text is written later, in slices, after earlier writes.
  const groups = result.groups.map((g) => ({ ...g, tracks: [...g.tracks] }));
  const queued = waitingSaves.has(meta.id);
  waitingSaves.set(meta.id, { scan, result: { ...result, groups } });
  if (queued) return;
  write(() => {
    const payload = waitingSaves.get(meta.id);
    waitingSaves.delete(meta.id);
    return payload ? api.saveScan(payload) : Promise.resolve();
  });
}

/** Removes entries (their results and stored rows go too); the first left becomes active if needed. */
function removeWhere(drop: (a: AnalysisMeta) => boolean) {
  const gone = analyses.filter(drop);
  if (!gone.length) return;
  analyses = analyses.filter((a) => !drop(a));
  for (const entry of gone) {
    results.delete(entry.id);
    write(() => api.deleteScan(entry.id));
  }
  if (gone.some((a) => a.id === activeId)) activeId = analyses[0]?.id ?? null;
}

export interface AnalysisRecord {
  root: string;
  scan: ScanResult;
  selectedFolder: string | null;
  mode: string;
  reason?: string;
}

export function recordAnalysis({ root, scan, selectedFolder, mode, reason }: AnalysisRecord): AnalysisMeta[] {
  const key = rootKey(root);
  const active = analyses.find((a) => a.id === activeId);
  const target = active && rootKey(active.root) === key ? active : analyses.find((a) => rootKey(a.root) === key);
  const now = Date.now();

  if (target && metaChangeKey(target) === scanChangeKey(scan)) {
    // The very record the entry holds already: nothing to change or send.
    if (target.selectedFolder === selectedFolder && target.mode === mode && results.get(target.id) === scan) return analyses;
    const updated = { ...target, selectedFolder, mode };
    analyses = analyses.map((a) => (a === target ? updated : a));
    results.set(updated.id, scan);
    saveAnalysis(updated, scan);
    return analyses;
  }

  if (target) {
    const why = reason?.trim() || (target.detectionLog.length ? 'Mise à jour' : 'Analyse initiale');
    const log = [...target.detectionLog];
    if (!log.length || scan.sortedPercent !== target.sortedPercent)
      log.push({ at: now, percent: scan.sortedPercent, delta: scan.sortedPercent - target.sortedPercent, reason: why });
    const rebuilt = analysisMeta({
      id: target.id,
      root,
      scan,
      selectedFolder,
      mode,
      savedAt: now,
      detectionLog: log.slice(-maxDetectionLog),
    });
    analyses = analyses.map((a) => (a === target ? rebuilt : a));
    activeId = rebuilt.id;
    results.set(rebuilt.id, scan);
    saveAnalysis(rebuilt, scan);
    return analyses;
  }

  const why = reason?.trim() || 'Analyse initiale';
  const entry = analysisMeta({
    id: dashId('a', now),
    root,
    scan,
    selectedFolder,
    mode,
    savedAt: now,
    detectionLog: [{ at: now, percent: scan.sortedPercent, delta: scan.sortedPercent, reason: why }],
  });
  analyses = [entry, ...analyses];
  activeId = entry.id;
  const beyond = new Set(analyses.slice(maxAnalyses));
  removeWhere((a) => beyond.has(a));
  results.set(entry.id, scan);
  saveAnalysis(entry, scan);
  return analyses;
}

/** By id; when no entry has that id, every entry of that folder. */
export function forgetAnalysis(idOrRoot: string): AnalysisMeta[] {
  if (analyses.some((a) => a.id === idOrRoot)) removeWhere((a) => a.id === idOrRoot);
  else removeWhere((a) => rootKey(a.root) === rootKey(idOrRoot));
  return analyses;
}

export function clearAnalyses(): AnalysisMeta[] {
  removeWhere(() => true);
  return analyses;
}

/** Asks "Mes fichiers" to open this analysis, now if it is mounted, else when it mounts. */
export function requestOpenAnalysis(id: string): void {
  openRequest = id;
  openAnalysisBus.emit({ id });
}

/** The analysis asked for and not yet opened, left waiting. */
export const pendingOpenRequest = (): AnalysisMeta | null =>
  (openRequest && analyses.find((a) => a.id === openRequest)) || null;

/** The analysis asked for, which the screen now opens: the request is spent. */
export function takeOpenRequest(): AnalysisMeta | null {
  const entry = pendingOpenRequest();
  openRequest = null;
  return entry;
}

export function resetAnalysisHistory(): void {
  openRequest = null;
  activeId = null;
  analyses = [];
  results.clear();
}

export async function loadAnalysesFromDb(): Promise<void> {
  const userId = currentUserScope();
  if (!userId) return;
  try {
    const scans = await api.listScans(userId);
    if (!scans.length) return;
    activeId = (scans.find((s) => s.isActive) ?? scans[0]).id;
    analyses = scans.map((scan) => ({ ...pageForm(scan), mode: scan.mode || 'copy' }));
    for (const scan of scans.slice(0, maxAnalyses)) {
      const result = await api.fetchScan(scan.id);
      if (result) results.set(scan.id, result);
    }
  } catch {
    // What was reached stays; the next load shows what the core kept.
  }
}

export { analysisMeta };
