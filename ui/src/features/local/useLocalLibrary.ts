// The local library screen's state and actions, apart from its layout. Each concern is a hook of
// its own (the scan session, the plan view, the cleaning filter, the dialogs, the place in the
// history); this one joins them and runs the flows that cross them: pick and scan, rescan, the
// genre lookup, the manual triage, the isolation of the 3:00 tracks and the organise step.
// The screen's pieces reach what they show through `useLocalScreen`, one part of one concern each.

import { startTransition, useMemo, useState } from 'react';
import { enrichLocalGenres, organizeLocalLibrary, scanLocalLibrary } from '../../api/library';
import { confirmMove, pickMusicFolder } from '../../api/shell';
import { isDesktop } from '../../core/bridge';
import { errorText as errorTextOf } from '../../core/errors';
import { runInSlices } from '../../core/frames';
import { cutLabel, flattenGroupTracks, isCutAt3, isDuplicateMarked, markCutTracks } from '../../lib/duplicates';
import { importStats, unknownGenre } from '../../lib/exclusion';
import { plural } from '../../lib/french';
import { scanLogReason, type AnalysisMeta } from '../../lib/histories';
import { classedPercent, defaultPlanFolder, libraryTracksOf, scanSummary, timelineEventsOf } from '../../lib/localPlan';
import { organizeDoneToasts, organizeStartToast, organizeTracks, type RenameMode } from '../../lib/organize';
import { displayPath } from '../../lib/paths';
import { poolShares } from '../../lib/poolShares';
import type { ScanResult } from '../../lib/records';
import { normalizeScan, normalizeScanSteps, regroupScan, regroupScanSteps } from '../../lib/regroup';
import { useFx } from '../../widgets/fx';
import { initialAnalysis, useAnalysisRecord } from './useAnalysisRecord';
import { useExclusionFilter } from './useExclusionFilter';
import { asMode, useLocalDialogs } from './useLocalDialogs';
import { usePlanView } from './usePlanView';
import { useScanSession } from './useScanSession';

export const desktopNeeded =
  'Le navigateur ne peut pas lire ta musique : ouvre l’application de bureau Tunegrove pour analyser un dossier.';

function initialState() {
  const { active, cached } = initialAnalysis();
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
  const session = useScanSession(initial);
  const { root, scan, scanReports, lookupReports } = session;
  const libraryTracks = useMemo(() => libraryTracksOf(scan), [scan]);
  const exclusion = useExclusionFilter(libraryTracks);
  const plan = usePlanView(scan, libraryTracks, exclusion.filter, initial.selectedFolder);
  const dialogs = useLocalDialogs(initial.mode);
  const { mode } = dialogs;

  /** Leaves the analysis on screen: no error, no outcome, no lookup report, no search. */
  function leaveAnalysis() {
    session.setErrorText(null);
    dialogs.setOrganizeResult(null);
    lookupReports.set(null);
    plan.setPlanSearch('');
  }
  const record = useAnalysisRecord({
    initialId: initial.analysisId,
    scan,
    root,
    selectedFolder: plan.selectedFolder,
    mode,
    show: (entry: AnalysisMeta, normal: ScanResult) => {
      leaveAnalysis();
      session.setRoot(entry.root);
      session.setScan(normal);
      dialogs.setMode(asMode(entry.mode));
      plan.showFolder(entry.selectedFolder ?? defaultPlanFolder(normal));
    },
    clear: () => {
      leaveAnalysis();
      session.setRoot(null);
      session.setScan(null);
      dialogs.setMode('copy');
      plan.showFolder(null);
    },
    loaded: (entry: AnalysisMeta, normal: ScanResult) => {
      session.setScan(normal);
      session.setRoot(entry.root);
      plan.setSelectedFolder(entry.selectedFolder ?? defaultPlanFolder(normal));
    },
  });

  const shownPercent = exclusion.shares.classed.percent;
  const timelineEvents = useMemo(() => timelineEventsOf(record.activeMeta, scan), [record.activeMeta, scan]);
  const fileCount = scan?.fileCount ?? 0;
  const allWithoutGenre = fileCount > 0 && scan?.unknownCount === fileCount;

  async function runScan(folder: string, again: boolean) {
    try {
      const answer = await scanLocalLibrary(folder);
      session.setPlanComing(true);
      // A large answer is grouped in slices after the task that read it: the page draws between.
      const result = await runInSlices(normalizeScanSteps(answer));
      record.setReason(scanLogReason(again, result));
      const tracks = flattenGroupTracks(result.groups);
      // Over the pool the summary will show, so the toast and the hero give one share.
      const fresh = importStats(tracks, exclusion.filter);
      const summary = scanSummary(fresh.pool, poolShares(fresh).classed.percent, result.unknownCount, fresh.lossCount);
      const copies = tracks.filter(isDuplicateMarked).length;
      // The plan of a whole library is drawn as one transition, which React renders in slices;
      // the scan ends in it too, and its toasts come with it: the screen never shows the state
      // between, and no other update cuts in before the plan.
      startTransition(() => {
        record.record(result, defaultPlanFolder(result), mode);
        session.setScan(result);
        exclusion.forgetSteps();
        plan.showFolder(defaultPlanFolder(result));
        session.step('done');
        session.setPlanComing(false);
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
      session.setErrorText(text);
      fx.toast({ kind: 'warn', title: again ? 'Impossible d’actualiser' : 'Analyse interrompue', body: text });
      session.step('done');
      session.setPlanComing(false);
      scanReports.set(null);
    }
  }

  async function pick() {
    if (!isDesktop) {
      session.setErrorText(desktopNeeded);
      fx.toast({ kind: 'warn', title: 'Fenêtre desktop requise', body: desktopNeeded });
      return;
    }
    leaveAnalysis();
    session.step('pick');
    let folder: string | null;
    try {
      folder = await pickMusicFolder();
    } catch (error) {
      const text = errorTextOf(error);
      session.setErrorText(text);
      fx.toast({ kind: 'warn', title: 'Analyse interrompue', body: text });
      session.step('done');
      return;
    }
    if (!folder) {
      session.step('done');
      return;
    }
    session.setRoot(folder);
    session.setScan(null);
    plan.setArtistFilter(null);
    session.step('picked');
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
    session.setErrorText(null);
    dialogs.setOrganizeResult(null);
    lookupReports.set(null);
    session.step('rescan');
    scanReports.set(null);
    await runScan(root, true);
  }

  async function detectGenres() {
    if (!scan || !root) return;
    const before = classedPercent(scan);
    session.setErrorText(null);
    dialogs.setOrganizeResult(null);
    session.step('lookup');
    fx.toast({
      kind: 'go',
      title: 'Détection des genres',
      body: 'On croise noms de fichiers, base Spotify, puis catalogues en ligne. Aucun fichier n’est déplacé.',
    });
    try {
      const answer = await enrichLocalGenres(root, plan.lookupTracks);
      const copies = plan.duplicateGroup?.tracks ?? [];
      const next = await runInSlices(regroupScanSteps(answer, [...flattenGroupTracks(answer.groups), ...copies]));
      record.setReason('Détection auto des genres');
      session.setScan(next);
      plan.setSelectedFolder(defaultPlanFolder(next));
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
      session.setErrorText(text);
      fx.toast({ kind: 'warn', title: 'Détection des genres interrompue', body: text });
    } finally {
      session.step('done');
      lookupReports.set(null);
    }
  }

  function assignManually(path: string, folder: string, genre: string) {
    if (!scan) return;
    record.setReason('Classement manuel');
    const tracks = libraryTracks.map((t) => (t.path === path ? { ...t, folder, genre } : t));
    session.setScan(regroupScan(scan, tracks));
    const rest = tracks.filter((t) => t.path !== path && t.genre === unknownGenre).length;
    fx.toast({ kind: 'ok', title: `→ ${displayPath(folder)}`, body: rest ? `${rest} titre${plural(rest)} encore sans genre` : 'Plus rien à trier.' });
  }

  function isolateCut(paths?: string[]) {
    if (!scan) return;
    const only = paths ? new Set(paths) : null;
    const targets = only ? plan.pendingIsolation.filter((t) => only.has(t.path)) : plan.pendingIsolation;
    if (!targets.length) {
      fx.toast({ kind: 'hint', title: 'Déjà isolés', body: 'Tous ces titres 3:00 sont déjà uniquement dans « Coupés à 3:00 ».' });
      return;
    }
    record.setReason('Isolation des fichiers coupés à 3:00');
    const chosen = new Set(targets.map((t) => t.path));
    session.setScan(regroupScan(scan, markCutTracks(libraryTracks, chosen)));
    plan.showFolder(cutLabel);
    const n = targets.length;
    fx.toast({
      kind: 'ok',
      title: `${n} titre${plural(n)} isolé${plural(n)}`,
      body: 'Retirés des dossiers genre — uniquement dans « Coupés à 3:00 ».',
    });
  }

  async function organize(destination: string, renameMode: RenameMode, cutToFolder: boolean) {
    const tracks = plan.importTracks;
    if (!scan || !root || !tracks.length) {
      fx.toast({ kind: 'warn', title: 'Rien à importer', body: 'Tout est exclu (parasites, coupés, doublons…) ou il n’y a aucun titre.' });
      return;
    }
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
    session.setErrorText(null);
    session.step('organize');
    const cut = cutToFolder && !exclusion.filter.truncated;
    const cutCount = cut ? tracks.filter((t) => isCutAt3(t.durationSecs)).length : 0;
    const excluded = libraryTracks.length - tracks.length;
    fx.toast(organizeStartToast(mode, destination, excluded, cutCount, renameMode));
    try {
      const result = await organizeLocalLibrary({ root: scan.root, destination, mode, renameMode, tracks: organizeTracks(tracks, cut) });
      dialogs.setOrganizeResult(result);
      dialogs.closeOrganize();
      fx.flash();
      for (const toast of organizeDoneToasts(result, mode, cutCount)) fx.toast(toast);
    } catch (error) {
      const text = errorTextOf(error);
      session.setErrorText(text);
      fx.toast({ kind: 'warn', title: 'Organisation impossible', body: text });
    } finally {
      session.step('done');
    }
  }

  return {
    session,
    plan,
    exclusion,
    dialogs,
    analyses: record.analyses,
    shownPercent,
    timelineEvents,
    fileCount,
    allWithoutGenre,
    pick,
    rescan,
    forget: record.forget,
    detectGenres,
    assignManually,
    isolateCut,
    organize,
  };
}

export type LocalLibrary = ReturnType<typeof useLocalLibrary>;
