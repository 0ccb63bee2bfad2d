import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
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
  normalizeScan,
  normalizeScanSteps,
  plural,
  pushUndo,
  regroupScan,
  regroupScanSteps,
  saveExclusion,
  sameFilter,
  unchangedToast,
  unknownGenre,
  unreadGenre,
  type ExclusionFilter,
  type ExclusionHow,
} from '../../lib/exclusion';
import { scanLogReason, type AnalysisMeta } from '../../lib/histories';
import {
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
import { removeJob, setJob } from '../../stores/jobs';
import { playPreview, stopPreview } from '../../stores/previewAudio';
import { CoverageRing, DetectionTimeline, LocalAnalysisSkeleton, PushEqualizer, ScrambleText, Tooltip } from '../../widgets';
import { useFx } from '../../widgets/fx';
import { AnalysisFeed } from './AnalysisFeed';
import { ExclusionPanel } from './ExclusionPanel';
import { ManualTriage } from './ManualTriage';
import { OrganizeDialog, OrganizeResultView } from './OrganizeDialog';
import { PlanWorkspace } from './PlanWorkspace';
import { PreviewPlayer } from './PreviewPlayer';
import { CommandDeck, KpiGrid } from './Workbench';

type Busy = null | 'pick' | 'scan' | 'lookup' | 'organize';
type Mode = 'copy' | 'move';

const recordDelayMs = 450;
const asMode = (mode: string | undefined): Mode => (mode === 'move' ? 'move' : 'copy');
const ignore = () => {};
const desktopNeeded =
  'Le navigateur ne peut pas lire ta musique : ouvre l’application de bureau Tunegrove pour analyser un dossier.';

function initialState() {
  const active = history.activeAnalysis();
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

export function LocalLibraryView({ active = true }: { active?: boolean }) {
  const fx = useFx();
  const [initial] = useState(initialState);
  const [root, setRoot] = useState<string | null>(initial.root);
  const [scan, setScan] = useState<ScanResult | null>(initial.scan);
  const [mode, setMode] = useState<Mode>(initial.mode);
  const [analysisId, setAnalysisId] = useState<string | null>(initial.analysisId);
  const [busy, setBusy] = useState<Busy>(null);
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
  const folderCount = useMemo(() => folderCountOf(scan), [scan]);
  const unknownTracks = useMemo(() => unknownTracksOf(scan), [scan]);
  const stats = useMemo(() => importStats(libraryTracks, exclusion), [libraryTracks, exclusion]);
  const shownPercent = stats.pool > 0 ? stats.usefulPercent : (scan?.sortedPercent ?? 0);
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
      const normal = normalizeScan(result);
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
    const first = history.activeAnalysis();
    if (first && !history.cachedScanResult(first.id))
      void history.loadScanResult(first.id).then((result) => {
        if (!live || !result) return;
        const normal = normalizeScan(result);
        setScan(normal);
        setRoot(first.root);
        setSelectedFolder(first.selectedFolder ?? defaultPlanFolder(normal));
      });
    const stopOpen = openAnalysisBus.subscribe((value) => {
      const id = (value as { id?: unknown } | null)?.id;
      const entry = typeof id === 'string' ? (history.listAnalyses().find((a) => a.id === id) ?? null) : null;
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
    const stops: Promise<() => void>[] = [onLocalScanProgress(scanReports.push), onGenreLookupProgress(lookupReports.push)];
    return () => {
      scanReports.cancel();
      lookupReports.cancel();
      for (const stop of stops) void stop.then((unlisten) => unlisten()).catch(ignore);
    };
  }, [scanReports, lookupReports]);

  useEffect(() => {
    if (isDesktop && root) ensureLibraryAccess(root).catch(ignore);
  }, [root]);

  // ---------------------------------------------------------------- history recording
  useEffect(() => {
    if (!scan) return;
    const timer = window.setTimeout(() => {
      const list = history.recordAnalysis({ root: scan.root, scan, selectedFolder, mode, reason: reason.current });
      setAnalyses(list);
      setAnalysisId(history.activeAnalysis()?.id ?? null);
      analysesChangedBus.emit();
    }, recordDelayMs);
    return () => window.clearTimeout(timer);
  }, [scan, selectedFolder, mode]);

  // ---------------------------------------------------------------- jobs
  useEffect(() => {
    const progressOf = (p: { done: number; total: number } | null) => (p && p.total > 0 ? { done: p.done, total: p.total } : undefined);
    if (busy === 'scan') {
      const p = scanProgress;
      setJob('local-scan', 'Analyse du dossier', p ? (p.total > 0 ? `${p.done}/${p.total}` : p.label) : undefined, progressOf(p));
    } else removeJob('local-scan');
    if (busy === 'lookup') {
      const p = lookupProgress;
      setJob('local-lookup', 'Détection des genres', p && p.total > 0 ? `${p.done}/${p.total}` : undefined, progressOf(p));
    } else removeJob('local-lookup');
    if (busy === 'organize') setJob('local-organize', 'Écriture sur le disque');
    else removeJob('local-organize');
  }, [busy, scanProgress, lookupProgress]);
  useEffect(
    () => () => {
      removeJob('local-scan');
      removeJob('local-lookup');
      removeJob('local-organize');
    },
    [],
  );

  // ---------------------------------------------------------------- selection follow-up
  useEffect(() => {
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
      // A large answer is grouped in slices after the task that read it: the page draws between.
      const result = await runInSlices(normalizeScanSteps(await scanLocalLibrary(folder)));
      reason.current = scanLogReason(again, result);
      setScan(result);
      setExclusionUndo([]);
      setSelectedFolder(defaultPlanFolder(result));
      setArtistFilter(null);
      const tracks = flattenGroupTracks(result.groups);
      const fresh = importStats(tracks, null);
      const summary = scanSummary(fresh.pool, fresh.usefulPercent, result.unknownCount, fresh.lossCount);
      if (again) fx.toast({ kind: 'ok', title: 'Analyse à jour', body: summary.body });
      else {
        fx.flash();
        fx.toast({ kind: 'hint', title: summary.title, body: summary.body });
      }
      const copies = tracks.filter(isDuplicateMarked).length;
      if (copies > 0)
        fx.toast({
          kind: 'hint',
          title: `${copies} doublon${plural(copies)} écarté${plural(copies)}`,
          body: again
            ? 'Copies du même morceau : hors comptage, hors import.'
            : 'Copies du même morceau : hors comptage, hors import. Le meilleur exemplaire reste classé.',
        });
    } catch (error) {
      const text = errorTextOf(error);
      setErrorText(text);
      fx.toast({ kind: 'warn', title: again ? 'Impossible d’actualiser' : 'Analyse interrompue', body: text });
    } finally {
      setBusy(null);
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
    const before = scan.sortedPercent;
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
      const gain = next.sortedPercent - before;
      const u = next.unknownCount;
      fx.flash();
      fx.toast({
        kind: gain > 0 ? 'ok' : 'hint',
        title: `${next.sortedPercent}% des titres classés`,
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

  // ---------------------------------------------------------------- layout
  const locked = busy !== null;
  const scanning = busy === 'pick' || busy === 'scan';

  return (
    <div className="local">
      <header className="stage-top">
        <p className="eyebrow">Musique sur ton ordinateur</p>
        <h1 className="stage-title">
          <ScrambleText text="Fichiers locaux" />
        </h1>
        <p className="stage-lede">
          On lit ton dossier (sans réutiliser tes anciens sous-dossiers), on propose un classement par genre Tunegrove, puis tu
          décides de copier ou déplacer. Rien n’est modifié tant que tu ne confirmes pas.
        </p>
        {root ? (
          <p className="stage-path">
            Dossier analysé <span className="stage-path-value type-mono">{displayPath(root)}</span>
          </p>
        ) : null}
        <div className="stage-tools">
          <button type="button" className="btn-primary" disabled={locked} onClick={() => void pick()}>
            {scanning ? 'Analyse en cours…' : root ? 'Choisir un autre dossier' : 'Choisir un dossier de musique'}
            <Tooltip text="Ouvre le gestionnaire de fichiers pour choisir le dossier à analyser" side="bottom" />
          </button>
          {root ? (
            <>
              <button type="button" className="btn-ghost" disabled={locked} onClick={() => void rescan()}>
                {busy === 'scan' ? 'Nouvelle analyse…' : 'Actualiser l’analyse'}
                <Tooltip text="Relance la lecture des titres (tags, genres). Ne déplace aucun fichier." side="bottom" />
              </button>
              <button type="button" className="btn-ghost" disabled={locked} onClick={forget}>
                Retirer de l’historique
                <Tooltip text="Enlève cette analyse de l’historique. Tes fichiers sur le disque ne sont pas touchés." side="bottom" />
              </button>
            </>
          ) : null}
        </div>
      </header>

      {!isDesktop ? <p className="local-hint">{desktopNeeded}</p> : null}
      {errorText ? (
        <p className="error-line" role="alert">
          {errorText}
        </p>
      ) : null}

      {busy === 'pick' && !scan ? (
        <LocalAnalysisSkeleton />
      ) : busy === 'scan' || busy === 'lookup' ? (
        <AnalysisFeed mode={busy} scanProgress={scanProgress} lookupProgress={lookupProgress} />
      ) : !scan ? (
        <EmptyState hasAnalyses={analyses.length > 0} active={active} />
      ) : (
        <div className="local-workbench">
          <KpiGrid scan={scan} stats={stats} shownPercent={shownPercent} folderCount={folderCount} duplicateCount={duplicateCount} active={active} />
          {timelineEvents ? <DetectionTimeline events={timelineEvents} compact /> : null}
          {stats.duplicates || stats.unread || stats.truncated ? (
            <ExclusionPanel
              stats={stats}
              exclusion={exclusion}
              canUndo={exclusionUndo.length > 0}
              allCount={libraryTracks.length}
              importCount={importTracks.length}
              epoch={exclusionEpoch}
              onChange={changeExclusion}
              onUndo={undoExclusion}
            />
          ) : null}
          <CommandDeck
            scan={scan}
            stats={stats}
            shownPercent={shownPercent}
            folderCount={folderCount}
            duplicateCount={duplicateCount}
            allWithoutGenre={allWithoutGenre}
            importCount={importTracks.length}
            busy={busy}
            onDetect={() => void detectGenres()}
            onTriage={openTriage}
            onOrganize={openOrganize}
          />
          {organizeResult ? <OrganizeResultView result={organizeResult} /> : null}
          {fileCount === 0 ? (
            <p className="local-note">Aucun titre audio trouvé dans ce dossier.</p>
          ) : !active ? (
            <p className="local-note">
              Analyse en mémoire ({fileCount} titres) — les jobs continuent en fond. Reviens ici pour afficher le plan.
            </p>
          ) : (
            <PlanWorkspace
              visibleFolders={visibleFolders}
              cutGroup={cutGroup}
              duplicateGroup={duplicateGroup}
              selectedGroup={selectedGroup}
              maxCount={maxCount}
              fileCount={fileCount}
              libraryTracks={libraryTracks}
              artistFilter={artistFilter}
              trackSortKey={trackSortKey}
              pendingIsolateCount={pendingIsolation.length}
              exclusion={exclusion}
              planSearch={planSearch}
              folderSort={folderSort}
              live={active}
              onSearch={setPlanSearch}
              onFolderSort={setFolderSort}
              onSelect={setSelectedFolder}
              onArtistFilter={setArtistFilter}
              onTrackSort={setTrackSortKey}
              onIsolate={(paths) => isolateCut(paths)}
              onPreview={preview}
            />
          )}
        </div>
      )}

      {triageOpen && scan ? (
        <ManualTriage
          unknown={unknownTracks}
          folders={scan.groups}
          onAssign={assignManually}
          onClose={() => setTriageOpen(false)}
          onPreview={(track) => preview(track, unknownTracks)}
          keysPaused={player !== null}
        />
      ) : null}
      {organizeOpen && scan && root ? (
        <OrganizeDialog
          root={scan.root}
          trackCount={importTracks.length}
          folderCount={folderCount}
          truncatedCount={stats.truncated}
          duplicateCount={stats.duplicates}
          parasiteCount={stats.unread}
          exclude={exclusion}
          onExcludeChange={(next) => changeExclusion(next, 'toggle')}
          sampleTrack={sample}
          mode={mode}
          onModeChange={setMode}
          busy={busy === 'organize'}
          onClose={closeOrganize}
          onConfirm={(destination, renameMode, cutToFolder) => void organize(destination, renameMode, cutToFolder)}
        />
      ) : null}
      {player ? (
        <PreviewPlayer
          track={player.track}
          queue={player.queue}
          onChange={(track) => setPlayer((p) => (p ? { ...p, track } : p))}
          onClose={closePlayer}
        />
      ) : null}
    </div>
  );
}

const resumeText =
  'Tes analyses précédentes sont dans Historique (menu de gauche). Tu peux aussi choisir un nouveau dossier ici — on lit les infos des titres sans rien déplacer.';
const startText =
  'Clique sur « Choisir un dossier de musique ». Tunegrove ignore ta structure actuelle, lit tags / titres / artistes, propose un plan de genres, puis attend ton accord avant d’écrire quoi que ce soit sur le disque.';

function EmptyState({ hasAnalyses, active }: { hasAnalyses: boolean; active: boolean }) {
  return (
    <section className="local-empty empty-state">
      <div className="empty-visual" aria-hidden="true">
        <CoverageRing percent={0} active={active} />
        <PushEqualizer bars={16} hint={false} active={active} label="Égaliseur décoratif" />
        <CoverageRing percent={85} active={active} />
      </div>
      <h2 className="empty-title">{hasAnalyses ? 'Reprendre une analyse déjà faite' : 'Par où commencer ?'}</h2>
      <p className="empty-text">{hasAnalyses ? resumeText : startText}</p>
      <ol className="local-note">
        <li>Choisir le dossier à analyser</li>
        <li>Vérifier / compléter les genres proposés</li>
        <li>Copier ou déplacer les titres dans les dossiers (quand tu es prêt)</li>
      </ol>
    </section>
  );
}
