// The local screen's place in the analysis history: the list it shows, the analysis on screen,
// the recording of every change of it, opening an analysis and removing the one on screen.

import { useCallback, useEffect, useRef, useState } from 'react';
import { analysesChangedBus, openAnalysisBus } from '../../core/buses';
import { runInSlices } from '../../core/frames';
import type { AnalysisMeta } from '../../lib/histories';
import type { ScanResult } from '../../lib/records';
import { normalizeScanSteps } from '../../lib/regroup';
import * as history from '../../stores/analysisHistory';
import { useFx } from '../../widgets/fx';

type Shown = { scan: ScanResult | null; root: string | null; selectedFolder: string | null; mode: string };

type Options = Shown & {
  initialId: string | null;
  /** Puts a reopened analysis on screen, its result regrouped. */
  show: (entry: AnalysisMeta, scan: ScanResult) => void;
  /** Empties the screen. */
  clear: () => void;
  /** A stored analysis whose result was not cached yet, loaded after the mount. */
  loaded: (entry: AnalysisMeta, scan: ScanResult) => void;
};

export function useAnalysisRecord({ initialId, scan, root, selectedFolder, mode, show, clear, loaded }: Options) {
  const fx = useFx();
  const [analyses, setAnalyses] = useState<AnalysisMeta[]>(history.listAnalyses);
  const [analysisId, setAnalysisId] = useState<string | null>(initialId);
  const reason = useRef('Analyse du dossier');
  const analysisIdRef = useRef(analysisId);
  analysisIdRef.current = analysisId;
  const screen = useRef({ show, clear, loaded });
  screen.current = { show, clear, loaded };

  const openAnalysis = useCallback(
    async (entry: AnalysisMeta | null) => {
      if (!entry) {
        setAnalysisId(null);
        screen.current.clear();
        return;
      }
      const result = await history.loadScanResult(entry.id);
      if (!result) {
        fx.toast({ kind: 'warn', title: 'Analyse incomplète', body: 'Le détail des titres n’est plus en cache — relance une analyse.' });
        return;
      }
      // A reopened analysis is as large as a fresh scan: grouped in slices as well.
      const normal = await runInSlices(normalizeScanSteps(result));
      setAnalysisId(entry.id);
      screen.current.show(entry, normal);
      history.activateAnalysis(entry.id);
      setAnalyses(history.listAnalyses());
    },
    [fx],
  );

  useEffect(() => {
    let live = true;
    const requested = history.takeOpenRequest();
    const first = history.activeAnalysis();
    if (requested) void openAnalysis(requested);
    else if (first && !history.cachedScanResult(first.id))
      void history.loadScanResult(first.id).then(async (result) => {
        if (!live || !result) return;
        const normal = await runInSlices(normalizeScanSteps(result));
        if (live) screen.current.loaded(first, normal);
      });
    const stopOpen = openAnalysisBus.subscribe(() => {
      const entry = history.takeOpenRequest();
      if (entry) void openAnalysis(entry);
    });
    const stopChanged = analysesChangedBus.subscribe(() => {
      const list = history.listAnalyses();
      setAnalyses(list);
      const previous = analysisIdRef.current;
      const now = history.activeAnalysis();
      setAnalysisId(now?.id ?? null);
      if (previous && !list.some((a) => a.id === previous)) void openAnalysis(now);
    });
    return () => {
      live = false;
      stopOpen();
      stopChanged();
    };
  }, [openAnalysis]);

  // An analysis is in the history from the commit that shows it: what the history's actions act
  // on is what the screen holds, and a page closed at once still finds it at the next start.
  // The result of a removed analysis stays on screen until the next one opens: it is not recorded again.
  const forgotten = useRef<ScanResult | null>(null);
  const record = useCallback((next: ScanResult, folder: string | null, m: string) => {
    if (next === forgotten.current) return;
    const before = history.listAnalyses();
    const list = history.recordAnalysis({ root: next.root, scan: next, selectedFolder: folder, mode: m, reason: reason.current });
    setAnalyses(list);
    setAnalysisId(history.activeAnalysis()?.id ?? null);
    if (list !== before) analysesChangedBus.emit();
  }, []);
  useEffect(() => {
    // A result recorded as it landed is the entry already: the store sends nothing for it again.
    if (scan) record(scan, selectedFolder, mode);
  }, [scan, selectedFolder, mode, record]);

  /** The text the next record of the history gives as its reason. */
  const setReason = useCallback((text: string) => {
    reason.current = text;
  }, []);

  function forget() {
    const target = analysisId ?? root;
    if (!target) return;
    forgotten.current = scan;
    history.forgetAnalysis(target);
    const list = history.listAnalyses();
    setAnalyses(list);
    // The screen's own listener of that bus opens the next analysis when the one shown is gone;
    // without one shown (removed by its folder), the next opens here.
    analysesChangedBus.emit();
    if (!analysisId) void openAnalysis(list[0] ?? null);
    fx.toast({
      kind: 'hint',
      title: 'Retiré de l’historique',
      body: 'Cette analyse n’apparaît plus ici. Tes fichiers sur le disque n’ont pas été modifiés.',
    });
  }

  const activeMeta = analyses.find((a) => a.id === analysisId) ?? null;
  return { analyses, analysisId, activeMeta, record, setReason, forget };
}

/** What the screen opens with: an analysis asked for before it was mounted, else the active one. */
export function initialAnalysis() {
  const active = history.pendingOpenRequest() ?? history.activeAnalysis();
  const cached = active ? history.cachedScanResult(active.id) : null;
  return { active, cached };
}

