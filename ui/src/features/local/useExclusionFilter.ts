// The cleaning filter of the local screen: what stays out of the bar, the plan and the import, its
// undo steps, and the statistics and shares it gives over the scan's tracks.

import { useCallback, useMemo, useState } from 'react';
import {
  exclusionToast,
  importStats,
  loadExclusion,
  pushUndo,
  saveExclusion,
  sameFilter,
  unchangedToast,
  type ExclusionFilter,
  type ExclusionHow,
} from '../../lib/exclusion';
import { poolShares } from '../../lib/poolShares';
import type { Track } from '../../lib/records';
import { useFx } from '../../widgets/fx';

export function useExclusionFilter(libraryTracks: Track[]) {
  const fx = useFx();
  const [filter, setFilter] = useState<ExclusionFilter>(loadExclusion);
  const [undoSteps, setUndoSteps] = useState<ExclusionFilter[]>([]);
  // Grows at every change: the forecast line is announced again.
  const [epoch, setEpoch] = useState(0);
  const stats = useMemo(() => importStats(libraryTracks, filter), [libraryTracks, filter]);
  // The hero's figures: one pool, so the classified share, the loss and the rest add up to 100.
  const shares = useMemo(() => poolShares(stats), [stats]);

  function install(next: ExclusionFilter) {
    setFilter(next);
    saveExclusion(next);
    setEpoch((n) => n + 1);
  }

  function change(next: ExclusionFilter, how: ExclusionHow) {
    if (sameFilter(next, filter)) {
      fx.toast(unchangedToast(stats, filter));
      return;
    }
    setUndoSteps((stack) => pushUndo(stack, filter));
    install(next);
    if (how !== 'toggle') fx.flash();
    fx.toast(exclusionToast(filter, next, stats, how));
  }

  function undo() {
    const previous = undoSteps.at(-1);
    if (!previous) {
      fx.toast({ kind: 'hint', title: 'Rien à annuler', body: 'Aucun filtre précédent. Décoche une case ou clique « Tout réintégrer ».' });
      return;
    }
    setUndoSteps((stack) => stack.slice(0, -1));
    install(previous);
    fx.flash();
    fx.toast({
      kind: 'hint',
      title: 'Étape précédente',
      body: 'La barre et le plan sont revenus en arrière. Tes fichiers n’ont pas été modifiés.',
    });
  }

  /** A new scan starts with no step to undo. */
  const forgetSteps = useCallback(() => setUndoSteps([]), []);

  return { filter, stats, shares, epoch, canUndo: undoSteps.length > 0, change, undo, forgetSteps };
}

export type ExclusionState = ReturnType<typeof useExclusionFilter>;
