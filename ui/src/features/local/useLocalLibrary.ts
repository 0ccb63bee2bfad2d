// The local library screen's state and actions, apart from its layout: the scan, the genre
// lookup, the manual triage, the cleaning filter, the organise step, the history recording and
// the jobs it shows in the rail. The view only draws what this returns.

import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { ensureLibraryAccess, enrichLocalGenres, organizeLocalLibrary, scanLocalLibrary } from '../../api/library';
import { confirmMove, pickMusicFolder } from '../../api/shell';
import { isDesktop } from '../../core/bridge';
import { analysesChangedBus, openAnalysisBus } from '../../core/buses';
import { errorText as errorTextOf } from '../../core/errors';
import { onGenreLookupProgress, onLocalScanProgress, type GenreLookupProgress, type LocalScanProgress } from '../../core/events';
import { latestPerFrame, runInSlices } from '../../core/frames';
import { cutLabel, duplicateLabel, flattenGroupTracks, isCutAt3, isDuplicateMarked, markCutTracks } from '../../lib/duplicates';
import {
  applyExclusion,
  exclusionToast,
  importStats,
  loadExclusion,
  pushUndo,
  saveExclusion,
  sameFilter,
  unchangedToast,
  unknownGenre,
  unreadGenre,
  type ExclusionFilter,
  type ExclusionHow,
} from '../../lib/exclusion';
import { plural } from '../../lib/french';
import { normalizeScan, normalizeScanSteps, regroupScan, regroupScanSteps } from '../../lib/regroup';
import { poolShares } from '../../lib/poolShares';
import { scanLogReason, type AnalysisMeta } from '../../lib/histories';
import {
  classedPercent,
  cutGroupOf,
  defaultPlanFolder,
  duplicateGroupOf,
  folderCountOf,
  libraryTracksOf,
  pendingIsolationOf,
  scanSummary,
  timelineEventsOf,
  trackName,
  unknownTracksOf,
  visibleFoldersOf,
  type FolderSort,
  type TrackSortKey,
} from '../../lib/localPlan';
import { organizeDoneToasts, organizeStartToast, organizeTracks, sampleTrack, type RenameMode } from '../../lib/organize';
import { displayPath } from '../../lib/paths';
import type { OrganizeResult, ScanResult, Track } from '../../lib/records';
import * as history from '../../stores/analysisHistory';
import { playPreview, stopPreview } from '../../stores/previewAudio';
import { useJobsMirror } from '../../stores/useJobsMirror';
import { useFx } from '../../widgets/fx';

type Busy = null | 'pick' | 'scan' | 'lookup' | 'organize';
type Mode = 'copy' | 'move';

const asMode = (mode: string | undefined): Mode => (mode === 'move' ? 'move' : 'copy');
const ignore = () => {};
export const desktopNeeded =
  'Le navigateur ne peut pas lire ta musique : ouvre l’application de bureau Tunegrove pour analyser un dossier.';

function initialState() {
  // An analysis asked for before the screen was mounted comes first.
  const active = history.pendingOpenRequest() ?? history.activeAnalysis();
  const cached = active ? history.cachedScanResult(active.id) : null;
  const scan = cached ? normalizeScan(cached) : null;
  return {
    root: active?.root ?? null,
    scan,
    mode: asMode(active?.mode),
    analysisId: active?.id ?? null,
    selectedFolder: active?.selectedFolder ?? (scan ? defaultPlanFolder(scan) : null),
  };
}

export function useLocalLibrary() {
  const fx = useFx();
  const [initial] = useState(initialState);
  const [root, setRoot] = useState<string | null>(initial.root);
  const [scan, setScan] = useState<ScanResult | null>(initial.scan);
  const [mode, setMode] = useState<Mode>(initial.mode);
  const [analysisId, setAnalysisId] = useState<string | null>(initial.analysisId);
  const [busy, setBusy] = useState<Busy>(null);
  const [planComing, setPlanComing] = useState(false);
  const [scanProgress, setScanProgress] = useState<LocalScanProgress | null>(null);
  const [lookupProgress, setLookupProgress] = useState<GenreLookupProgress | null>(null);
  // A scan of 50,000 files reports every few files: the screen takes one report per frame.
  const scanReports = useMemo(() => latestPerFrame(setScanProgress), []);
  const lookupReports = useMemo(() => latestPerFrame(setLookupProgress), []);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [organizeResult, setOrganizeResult] = useState<OrganizeResult | null>(null);
  const [selectedFolder, setSelectedFolder] = useState<string | null>(initial.selectedFolder);
  const [folderSort, setFolderSort] = useState<FolderSort>('count');
  const [trackSortKey, setTrackSortKey] = useState<TrackSortKey>('title');
  const [artistFilter, setArtistFilter] = useState<string | null>(null);
  const [planSearch, setPlanSearch] = useState('');
  const [triageOpen, setTriageOpen] = useState(false);
  const [organizeOpen, setOrganizeOpen] = useState(false);
  const [exclusion, setExclusion] = useState<ExclusionFilter>(loadExclusion);
  const [exclusionUndo, setExclusionUndo] = useState<ExclusionFilter[]>([]);
  const [exclusionEpoch, setExclusionEpoch] = useState(0);
  const [player, setPlayer] = useState<{ track: Track; queue: Track[] } | null>(null);
  const [analyses, setAnalyses] = useState<AnalysisMeta[]>(history.listAnalyses);
  const reason = useRef('Analyse du dossier');
  const analysisIdRef = useRef(analysisId);
  analysisIdRef.current = analysisId;

  // ---------------------------------------------------------------- derived values
  const libraryTracks = useMemo(() => libraryTracksOf(scan), [scan]);
  const cutGroup = useMemo(() => cutGroupOf(libraryTracks), [libraryTracks]);
  const duplicateGroup = useMemo(() => duplicateGroupOf(libraryTracks), [libraryTracks]);
  const duplicateCount = duplicateGroup?.tracks.length ?? 0;
  const lookupTracks = useMemo(() => libraryTracks.filter((t) => !isDuplicateMarked(t)), [libraryTracks]);
  const pendingIsolation = useMemo(() => pendingIsolationOf(libraryTracks), [libraryTracks]);
  const visibleFolders = useMemo(
    () => visibleFoldersOf(scan, planSearch, folderSort, exclusion),
    [scan, planSearch, folderSort, exclusion],
  );
  const selectedGroup = useMemo(() => {
    if (selectedFolder === cutLabel && cutGroup) return cutGroup;
    if (selectedFolder === duplicateLabel && duplicateGroup) return duplicateGroup;
    return visibleFolders.find((g) => g.folder === selectedFolder) ?? visibleFolders[0] ?? null;
  }, [selectedFolder, cutGroup, duplicateGroup, visibleFolders]);
  useEffect(() => {
    if (selectedGroup && selectedGroup.folder !== selectedFolder) setSelectedFolder(selectedGroup.folder);
  }, [selectedGroup, selectedFolder]);
  const maxCount = useMemo(
    () => visibleFolders.reduce((most, g) => Math.max(most, g.tracks.length), Math.max(1, cutGroup?.tracks.length ?? 0, duplicateCount)),
    [cutGroup, duplicateCount, visibleFolders],
  );
  const folderCount = useMemo(() => folderCountOf(scan, exclusion), [scan, exclusion]);
  const unknownTracks = useMemo(() => unknownTracksOf(scan), [scan]);
  const stats = useMemo(() => importStats(libraryTracks, exclusion), [libraryTracks, exclusion]);
  // The hero's figures: one pool, so the classified share, the loss and the rest add up to 100.
  const shares = useMemo(() => poolShares(stats), [stats]);
  const shownPercent = shares.classed.percent;
  const importTracks = useMemo(() => applyExclusion(libraryTracks, exclusion), [libraryTracks, exclusion]);
  const sample = useMemo(() => sampleTrack(importTracks), [importTracks]);
  const activeMeta = analyses.find((a) => a.id === analysisId) ?? null;
  const timelineEvents = useMemo(() => timelineEventsOf(activeMeta, scan), [activeMeta, scan]);
  const fileCount = scan?.fileCount ?? 0;
  const allWithoutGenre = fileCount > 0 && scan?.unknownCount === fileCount;

  const closeOrganize = useCallback(() => setOrganizeOpen(false), []);
  const closePlayer = useCallback(() => {
    stopPreview();
    setPlayer(null);
  }, []);

  // ---------------------------------------------------------------- opening analyses
  const clearScreen = useCallback(() => {
    setErrorText(null);
    setOrganizeResult(null);
    lookupReports.set(null);
    setPlanSearch('');
    setRoot(null);
    setScan(null);
    setAnalysisId(null);
    setMode('copy');
    setSelectedFolder(null);
    setArtistFilter(null);
  }, []);

  const openAnalysis = useCallback(
    async (entry: AnalysisMeta | null) => {
      if (!entry) {
        clearScreen();
        return;
      }
      const result = await history.loadScanResult(entry.id);
      if (!result) {
        fx.toast({ kind: 'warn', title: 'Analyse incomplète', body: 'Le détail des titres n’est plus en cache — relance une analyse.' });
        return;
      }
      // A reopened analysis is as large as a fresh scan: grouped in slices as well.
      const normal = await runInSlices(normalizeScanSteps(result));
      setErrorText(null);
      setOrganizeResult(null);
      lookupReports.set(null);
      setPlanSearch('');
      setRoot(entry.root);
      setScan(normal);
      setMode(asMode(entry.mode));
      setAnalysisId(entry.id);
      setSelectedFolder(entry.selectedFolder ?? defaultPlanFolder(normal));
      setArtistFilter(null);
      history.activateAnalysis(entry.id);
      setAnalyses(history.listAnalyses());
    },
    [clearScreen, fx],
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
        if (!live) return;
        setScan(normal);
        setRoot(first.root);
        setSelectedFolder(first.selectedFolder ?? defaultPlanFolder(normal));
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

  // ---------------------------------------------------------------- history recording
  // An analysis is in the history from the commit that shows it: what the history's actions act
  // on is what the screen holds, and a page closed at once still finds it at the next start.
  // The result of a removed analysis stays on screen until the next one opens: it is not recorded again.
  const forgotten = useRef<ScanResult | null>(null);
  const record = useCallback((next: ScanResult, folder: string | null, m: Mode) => {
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

  // ---------------------------------------------------------------- jobs
  useJobsMirror([
    { id: 'local-scan', label: 'Analyse du dossier', running: busy === 'scan', progress: scanProgress },
    { id: 'local-lookup', label: 'Détection des genres', running: busy === 'lookup', progress: lookupProgress },
    { id: 'local-organize', label: 'Écriture sur le disque', running: busy === 'organize' },
  ]);

  // ---------------------------------------------------------------- selection follow-up
  const filterSeen = useRef(exclusion);
  useEffect(() => {
    // The first run is the mount: a selection restored with its analysis stays where it was.
    if (filterSeen.current === exclusion) return;
    filterSeen.current = exclusion;
    const hidden =
      (exclusion.truncated && selectedFolder === cutLabel) ||
      (exclusion.duplicates && selectedFolder === duplicateLabel) ||
      (exclusion.parasites && scan?.groups.some((g) => g.folder === selectedFolder && g.genre === unreadGenre));
    if (hidden) {
      setSelectedFolder(defaultPlanFolder(scan));
      setArtistFilter(null);
    }
    // Only a change of the filter moves the selection.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [exclusion]);

  // ---------------------------------------------------------------- actions
  async function runScan(folder: string, again: boolean) {
    try {
      const answer = await scanLocalLibrary(folder);
      setPlanComing(true);
      // A large answer is grouped in slices after the task that read it: the page draws between.
      const result = await runInSlices(normalizeScanSteps(answer));
      reason.current = scanLogReason(again, result);
      const tracks = flattenGroupTracks(result.groups);
      // Over the pool the summary will show, so the toast and the hero give one share.
      const fresh = importStats(tracks, exclusion);
      const summary = scanSummary(fresh.pool, poolShares(fresh).classed.percent, result.unknownCount, fresh.lossCount);
      const copies = tracks.filter(isDuplicateMarked).length;
      // The plan of a whole library is drawn as one transition, which React renders in slices;
      // the scan ends in it too, and its toasts come with it: the screen never shows the state
      // between, and no other update cuts in before the plan.
      startTransition(() => {
        record(result, defaultPlanFolder(result), mode);
        setScan(result);
        setExclusionUndo([]);
        setSelectedFolder(defaultPlanFolder(result));
        setArtistFilter(null);
        setBusy(null);
        setPlanComing(false);
        scanReports.set(null);
        fx.toast(again ? { kind: 'ok', title: 'Analyse à jour', body: summary.body } : { kind: 'hint', title: summary.title, body: summary.body });
        if (copies > 0)
          fx.toast({
            kind: 'hint',
            title: `${copies} doublon${plural(copies)} écarté${plural(copies)}`,
            body: again
              ? 'Copies du même morceau : hors comptage, hors import.'
              : 'Copies du même morceau : hors comptage, hors import. Le meilleur exemplaire reste classé.',
          });
      });
      // The flash's own timer ends it: it starts now, while the plan is on its way.
      if (!again) fx.flash();
    } catch (error) {
      const text = errorTextOf(error);
      setErrorText(text);
      fx.toast({ kind: 'warn', title: again ? 'Impossible d’actualiser' : 'Analyse interrompue', body: text });
      setBusy(null);
      setPlanComing(false);
      scanReports.set(null);
    }
  }

  async function pick() {
    if (!isDesktop) {
      setErrorText(desktopNeeded);
      fx.toast({ kind: 'warn', title: 'Fenêtre desktop requise', body: desktopNeeded });
      return;
    }
    setErrorText(null);
    setOrganizeResult(null);
    lookupReports.set(null);
    setPlanSearch('');
    setBusy('pick');
    let folder: string | null;
    try {
      folder = await pickMusicFolder();
    } catch (error) {
      const text = errorTextOf(error);
      setErrorText(text);
      fx.toast({ kind: 'warn', title: 'Analyse interrompue', body: text });
      setBusy(null);
      return;
    }
    if (!folder) {
      setBusy(null);
      return;
    }
    setRoot(folder);
    setScan(null);
    setArtistFilter(null);
    setBusy('scan');
    scanReports.set(null);
    fx.toast({
      kind: 'go',
      title: 'Analyse du dossier',
      body: 'Lecture des infos des titres (artiste, genre…). Aucun fichier n’est déplacé pour l’instant.',
    });
    await runScan(folder, false);
  }

  async function rescan() {
    if (!root) return;
    setErrorText(null);
    setOrganizeResult(null);
    lookupReports.set(null);
    setBusy('scan');
    scanReports.set(null);
    await runScan(root, true);
  }

  async function detectGenres() {
    if (!scan || !root) return;
    const before = classedPercent(scan);
    setErrorText(null);
    setOrganizeResult(null);
    setBusy('lookup');
    fx.toast({
      kind: 'go',
      title: 'Détection des genres',
      body: 'On croise noms de fichiers, base Spotify, puis catalogues en ligne. Aucun fichier n’est déplacé.',
    });
    try {
      const answer = await enrichLocalGenres(root, lookupTracks);
      const copies = duplicateGroup?.tracks ?? [];
      const next = await runInSlices(regroupScanSteps(answer, [...flattenGroupTracks(answer.groups), ...copies]));
      reason.current = 'Détection auto des genres';
      setScan(next);
      setSelectedFolder(defaultPlanFolder(next));
      const gain = classedPercent(next) - before;
      const u = next.unknownCount;
      fx.flash();
      fx.toast({
        kind: gain > 0 ? 'ok' : 'hint',
        title: `${classedPercent(next)}% des titres classés`,
        body:
          gain > 0
            ? `+${gain} points. Encore ${u} titre${plural(u)} à ranger à la main si besoin.`
            : 'Peu de nouveaux genres trouvés. Utilise « Classer manuellement » pour le reste.',
      });
    } catch (error) {
      const text = errorTextOf(error);
      setErrorText(text);
      fx.toast({ kind: 'warn', title: 'Détection des genres interrompue', body: text });
    } finally {
      setBusy(null);
      lookupReports.set(null);
    }
  }

  function assignManually(path: string, folder: string, genre: string) {
    if (!scan) return;
    reason.current = 'Classement manuel';
    const tracks = libraryTracks.map((t) => (t.path === path ? { ...t, folder, genre } : t));
    const next = regroupScan(scan, tracks);
    setScan(next);
    const rest = tracks.filter((t) => t.path !== path && t.genre === unknownGenre).length;
    fx.toast({ kind: 'ok', title: `→ ${displayPath(folder)}`, body: rest ? `${rest} titre${plural(rest)} encore sans genre` : 'Plus rien à trier.' });
  }

  function isolateCut(paths?: string[]) {
    if (!scan) return;
    const only = paths ? new Set(paths) : null;
    const targets = only ? pendingIsolation.filter((t) => only.has(t.path)) : pendingIsolation;
    if (!targets.length) {
      fx.toast({ kind: 'hint', title: 'Déjà isolés', body: 'Tous ces titres 3:00 sont déjà uniquement dans « Coupés à 3:00 ».' });
      return;
    }
    reason.current = 'Isolation des fichiers coupés à 3:00';
    const chosen = new Set(targets.map((t) => t.path));
    setScan(regroupScan(scan, markCutTracks(libraryTracks, chosen)));
    setSelectedFolder(cutLabel);
    setArtistFilter(null);
    const n = targets.length;
    fx.toast({
      kind: 'ok',
      title: `${n} titre${plural(n)} isolé${plural(n)}`,
      body: 'Retirés des dossiers genre — uniquement dans « Coupés à 3:00 ».',
    });
  }

  function forget() {
    const target = analysisId ?? root;
    if (!target) return;
    forgotten.current = scan;
    history.forgetAnalysis(target);
    const list = history.listAnalyses();
    setAnalyses(list);
    analysesChangedBus.emit();
    if (!analysisId || !list.some((a) => a.id === analysisId)) void openAnalysis(list[0] ?? null);
    fx.toast({
      kind: 'hint',
      title: 'Retiré de l’historique',
      body: 'Cette analyse n’apparaît plus ici. Tes fichiers sur le disque n’ont pas été modifiés.',
    });
  }

  function installExclusion(next: ExclusionFilter) {
    setExclusion(next);
    saveExclusion(next);
    setExclusionEpoch((n) => n + 1);
  }

  function changeExclusion(next: ExclusionFilter, how: ExclusionHow) {
    if (sameFilter(next, exclusion)) {
      fx.toast(unchangedToast(stats, exclusion));
      return;
    }
    setExclusionUndo((stack) => pushUndo(stack, exclusion));
    installExclusion(next);
    if (how !== 'toggle') fx.flash();
    fx.toast(exclusionToast(exclusion, next, stats, how));
  }

  function undoExclusion() {
    const previous = exclusionUndo.at(-1);
    if (!previous) {
      fx.toast({ kind: 'hint', title: 'Rien à annuler', body: 'Aucun filtre précédent. Décoche une case ou clique « Tout réintégrer ».' });
      return;
    }
    setExclusionUndo((stack) => stack.slice(0, -1));
    installExclusion(previous);
    fx.flash();
    fx.toast({
      kind: 'hint',
      title: 'Étape précédente',
      body: 'La barre et le plan sont revenus en arrière. Tes fichiers n’ont pas été modifiés.',
    });
  }

  async function organize(destination: string, renameMode: RenameMode, cutToFolder: boolean) {
    if (!scan || !root || !importTracks.length) {
      fx.toast({ kind: 'warn', title: 'Rien à importer', body: 'Tout est exclu (parasites, coupés, doublons…) ou il n’y a aucun titre.' });
      return;
    }
    const tracks = importTracks;
    if (mode === 'move') {
      fx.toast({
        kind: 'warn',
        title: 'Tu vas déplacer des fichiers',
        body: 'Les titres quitteront leur emplacement actuel. Une fenêtre de confirmation va s’ouvrir.',
      });
      if (!(await confirmMove(tracks.length, destination).catch(() => false))) {
        fx.toast({ kind: 'hint', title: 'Déplacement annulé', body: 'Aucun fichier n’a été modifié.' });
        return;
      }
    }
    setErrorText(null);
    setBusy('organize');
    const cut = cutToFolder && !exclusion.truncated;
    const cutCount = cut ? tracks.filter((t) => isCutAt3(t.durationSecs)).length : 0;
    const excluded = libraryTracks.length - tracks.length;
    fx.toast(organizeStartToast(mode, destination, excluded, cutCount, renameMode));
    try {
      const result = await organizeLocalLibrary({ root: scan.root, destination, mode, renameMode, tracks: organizeTracks(tracks, cut) });
      setOrganizeResult(result);
      setOrganizeOpen(false);
      fx.flash();
      for (const toast of organizeDoneToasts(result, mode, cutCount)) fx.toast(toast);
    } catch (error) {
      const text = errorTextOf(error);
      setErrorText(text);
      fx.toast({ kind: 'warn', title: 'Organisation impossible', body: text });
    } finally {
      setBusy(null);
    }
  }

  function preview(track: Track, queue: Track[]) {
    playPreview(track.path);
    setPlayer({ track, queue });
    fx.toast({ kind: 'go', title: trackName(track), body: 'Preview — espace pour pause' });
  }

  function openTriage() {
    setTriageOpen(true);
    fx.toast({ kind: 'go', title: 'Classement manuel', body: 'Clique un dossier puis confirme. Touches 1–9 = validation directe. Esc ferme.' });
  }

  function openOrganize() {
    setOrganizeOpen(true);
    fx.toast({ kind: 'go', title: 'Importer le tri', body: 'Choisis où créer la bibliothèque, copie ou déplacement, puis lance.' });
  }

  const closeTriage = useCallback(() => setTriageOpen(false), []);
  const changeTrack = useCallback((track: Track) => setPlayer((p) => (p ? { ...p, track } : p)), []);

  return {
    // what the screen holds
    root,
    scan,
    mode,
    busy,
    locked: busy !== null,
    scanning: busy === 'pick' || busy === 'scan',
    planComing,
    scanProgress,
    lookupProgress,
    errorText,
    organizeResult,
    analyses,
    triageOpen,
    organizeOpen,
    player,
    // the plan
    libraryTracks,
    importTracks,
    visibleFolders,
    cutGroup,
    duplicateGroup,
    duplicateCount,
    selectedGroup,
    maxCount,
    pendingIsolation,
    unknownTracks,
    folderCount,
    fileCount,
    allWithoutGenre,
    stats,
    shares,
    shownPercent,
    sample,
    timelineEvents,
    planSearch,
    folderSort,
    artistFilter,
    trackSortKey,
    exclusion,
    canUndoExclusion: exclusionUndo.length > 0,
    exclusionEpoch,
    // what a person does
    pick,
    rescan,
    forget,
    detectGenres,
    assignManually,
    isolateCut,
    changeExclusion,
    undoExclusion,
    organize,
    preview,
    openTriage,
    closeTriage,
    openOrganize,
    closeOrganize,
    changeTrack,
    closePlayer,
    setMode,
    setPlanSearch,
    setFolderSort,
    setSelectedFolder,
    setArtistFilter,
    setTrackSortKey,
  };
}

export type LocalLibrary = ReturnType<typeof useLocalLibrary>;
