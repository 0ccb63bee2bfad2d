// The dialogs of the local screen: the manual triage, the organise dialog with its mode and its
// last outcome, and the preview player with its queue.

import { useCallback, useState } from 'react';
import { trackName } from '../../lib/localPlan';
import type { OrganizeMode } from '../../lib/organize';
import type { OrganizeResult, Track } from '../../lib/records';
import { playPreview, stopPreview } from '../../stores/previewAudio';
import { useFx } from '../../widgets/fx';

export const asMode = (mode: string | undefined): OrganizeMode => (mode === 'move' ? 'move' : 'copy');

export function useLocalDialogs(initialMode: OrganizeMode) {
  const fx = useFx();
  const [triageOpen, setTriageOpen] = useState(false);
  const [organizeOpen, setOrganizeOpen] = useState(false);
  const [mode, setMode] = useState<OrganizeMode>(initialMode);
  const [organizeResult, setOrganizeResult] = useState<OrganizeResult | null>(null);
  const [player, setPlayer] = useState<{ track: Track; queue: Track[] } | null>(null);

  function openTriage() {
    setTriageOpen(true);
    fx.toast({ kind: 'go', title: 'Classement manuel', body: 'Clique un dossier puis confirme. Touches 1–9 = validation directe. Esc ferme.' });
  }

  function openOrganize() {
    setOrganizeOpen(true);
    fx.toast({ kind: 'go', title: 'Importer le tri', body: 'Choisis où créer la bibliothèque, copie ou déplacement, puis lance.' });
  }

  function preview(track: Track, queue: Track[]) {
    playPreview(track.path);
    setPlayer({ track, queue });
    fx.toast({ kind: 'go', title: trackName(track), body: 'Preview — espace pour pause' });
  }

  const closeTriage = useCallback(() => setTriageOpen(false), []);
  const closeOrganize = useCallback(() => setOrganizeOpen(false), []);
  const closePlayer = useCallback(() => {
    stopPreview();
    setPlayer(null);
  }, []);
  const changeTrack = useCallback((track: Track) => setPlayer((p) => (p ? { ...p, track } : p)), []);

  return {
    triageOpen,
    organizeOpen,
    mode,
    organizeResult,
    player,
    openTriage,
    closeTriage,
    openOrganize,
    closeOrganize,
    preview,
    closePlayer,
    changeTrack,
    setMode,
    setOrganizeResult,
  };
}

export type LocalDialogs = ReturnType<typeof useLocalDialogs>;
