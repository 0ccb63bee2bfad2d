// The local screen's scan session: the folder and its scan result, the one long action running,
// the progress reports of the scan and of the genre lookup, the error line, and what follows from
// them on the page (the hold while a plan is on its way, the folder's access, the jobs dock).

import { useEffect, useLayoutEffect, useMemo, useReducer, useState } from 'react';
import { ensureLibraryAccess } from '../../api/library';
import { isDesktop } from '../../core/bridge';
import { onGenreLookupProgress, onLocalScanProgress, type GenreLookupProgress, type LocalScanProgress } from '../../core/events';
import { latestPerFrame } from '../../core/frames';
import { busyAfter } from '../../lib/busy';
import type { ScanResult } from '../../lib/records';
import { useJobsMirror } from '../../stores/useJobsMirror';

const ignore = () => {};

export function useScanSession(initial: { root: string | null; scan: ScanResult | null }) {
  const [root, setRoot] = useState<string | null>(initial.root);
  const [scan, setScan] = useState<ScanResult | null>(initial.scan);
  const [busy, step] = useReducer(busyAfter, null);
  const [planComing, setPlanComing] = useState(false);
  const [scanProgress, setScanProgress] = useState<LocalScanProgress | null>(null);
  const [lookupProgress, setLookupProgress] = useState<GenreLookupProgress | null>(null);
  const [errorText, setErrorText] = useState<string | null>(null);
  // A scan of 50,000 files reports every few files: the screen takes one report per frame.
  const scanReports = useMemo(() => latestPerFrame(setScanProgress), []);
  const lookupReports = useMemo(() => latestPerFrame(setLookupProgress), []);

  useEffect(() => {
    if (!isDesktop) return;
    // The scan's last step (its grouping) comes just before its answer: the page holds from there.
    // That report is shown in the hold's own commit rather than a frame later, so the view is drawn
    // again once for both (without a GPU, each such frame repaints the whole view).
    const scanReport = (report: LocalScanProgress) => {
      if (report.phase === 'group') {
        setPlanComing(true);
        scanReports.set(report);
      } else scanReports.push(report);
    };
    const stops: Promise<() => void>[] = [onLocalScanProgress(scanReport), onGenreLookupProgress(lookupReports.push)];
    return () => {
      scanReports.cancel();
      lookupReports.cancel();
      for (const stop of stops) void stop.then((unlisten) => unlisten()).catch(ignore);
    };
  }, [scanReports, lookupReports]);

  useEffect(() => {
    if (isDesktop && root) ensureLibraryAccess(root).catch(ignore);
  }, [root]);

  // While the plan is on its way the whole page holds its motion (the style sheet's
  // data-plan-coming); it moves again in the commit that draws the plan, before that is painted.
  useLayoutEffect(() => {
    if (!planComing) return;
    const page = document.documentElement;
    page.setAttribute('data-plan-coming', 'on');
    return () => page.removeAttribute('data-plan-coming');
  }, [planComing]);

  useJobsMirror([
    { id: 'local-scan', label: 'Analyse du dossier', running: busy === 'scan', progress: scanProgress },
    { id: 'local-lookup', label: 'Détection des genres', running: busy === 'lookup', progress: lookupProgress },
    { id: 'local-organize', label: 'Écriture sur le disque', running: busy === 'organize' },
  ]);

  return {
    root,
    scan,
    busy,
    locked: busy !== null,
    scanning: busy === 'pick' || busy === 'scan',
    planComing,
    scanProgress,
    lookupProgress,
    errorText,
    setRoot,
    setScan,
    step,
    setPlanComing,
    setErrorText,
    scanReports,
    lookupReports,
  };
}

export type ScanSession = ReturnType<typeof useScanSession>;
