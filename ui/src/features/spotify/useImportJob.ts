// The long Spotify work of the screen: the likes import ("Mettre à jour depuis Spotify") and the
// enrichment ("Compléter les genres manquants"), their progress from the core's events, the one
// figure the panel and the rail's dock show, and the jobs of the dock.

import { useCallback, useEffect, useState } from 'react';
import { isDesktop, type Unlisten } from '../../core/bridge';
import { onGenreLookupProgress, onSpotifySyncProgress } from '../../core/events';
import { heldPercent, overallPercent, type SyncProgress } from '../../lib/spotifyProgress';
import { catalogProgress } from '../../lib/spotifyScreen';
import { enrichKnowledge, syncSpotifyLikes } from '../../stores/spotifyProfiles';
import { useJobsMirror } from '../../stores/useJobsMirror';
import { useFx } from '../../widgets/fx';
import type { ProfileEditor } from './useProfileEditor';
import type { SpotifyStatusState } from './useSpotifyStatus';

const ignore = () => {};

export function useImportJob(status: SpotifyStatusState, editor: Pick<ProfileEditor, 'recordImport'>) {
  const fx = useFx();
  const { busy, busyNow, setBusy, show, fail, setErrorText } = status;
  const [progress, setProgressState] = useState<SyncProgress | null>(null);
  const [percent, setPercent] = useState<number | null>(null);
  const [startedAt, setStartedAt] = useState(Date.now);

  // The panel and the dock show one figure for the running job, held so it never goes down; a
  // cleared progress (at the start and the end of every job) starts it over.
  const setProgress = useCallback(
    (next: SyncProgress | null) => {
      setProgressState(next);
      const mode = busyNow() === 'enrich' ? 'enrich' : 'sync';
      setPercent((held) => (next === null ? null : heldPercent(held, overallPercent(mode, next))));
    },
    [busyNow],
  );

  useEffect(() => {
    if (!isDesktop) return;
    let alive = true;
    const unlistens: Unlisten[] = [];
    const keep = (unlisten: Unlisten) => (alive ? unlistens.push(unlisten) : unlisten());
    onSpotifySyncProgress((payload) => setProgress(payload)).then(keep, ignore);
    onGenreLookupProgress((payload) => {
      if (busyNow() === 'enrich') setProgress(catalogProgress(payload));
    }).then(keep, ignore);
    return () => {
      alive = false;
      for (const unlisten of unlistens) unlisten();
    };
  }, [busyNow, setProgress]);

  useJobsMirror([
    { id: 'spotify-connect', label: 'Connexion Spotify', running: busy === 'connect' },
    { id: 'spotify-sync', label: 'Import des likes', running: busy === 'sync', progress, percent },
    { id: 'spotify-enrich', label: 'Complément Spotify', running: busy === 'enrich', progress, percent, waiting: 'En cours…' },
  ]);

  /** An import or an enrichment begins: its clock, its busy value, then its figure started over. */
  const startJob = (kind: 'sync' | 'enrich', first: SyncProgress | null = null) => {
    setStartedAt(Date.now());
    setBusy(kind);
    setProgress(null);
    if (first) setProgress(first);
  };
  const endJob = () => {
    setBusy(null);
    setProgress(null);
  };

  /** The likes import of a first connection, already announced: its status, recorded. */
  const importLikes = async () => {
    startJob('sync');
    try {
      const s = await syncSpotifyLikes();
      show(s);
      editor.recordImport(s);
      return s;
    } finally {
      endJob();
    }
  };

  const update = async () => {
    setErrorText(null);
    fx.toast({ kind: 'go', title: 'Import des likes', body: 'Ça peut prendre un moment — la progression s’affiche ici.' });
    try {
      const k = (await importLikes()).knowledge;
      fx.toast({ kind: 'ok', title: 'Likes importés', body: `${k.likedCount} titres · ${k.classifiedArtists}/${k.artistCount} artistes classés.` });
    } catch (error) {
      fail(error);
    }
  };

  const complete = async () => {
    setErrorText(null);
    startJob('enrich', { phase: 'enrich', done: 0, total: 1, label: 'Préparation — on repère les artistes sans genre…' });
    fx.toast({ kind: 'go', title: 'Enrichissement lancé', body: '3 étapes : Spotify, artistes liés, puis iTunes/Deezer. Tu peux laisser tourner.' });
    try {
      const s = await enrichKnowledge();
      show(s);
      editor.recordImport(s);
      const k = s.knowledge;
      fx.toast({
        kind: 'ok',
        title: 'Dictionnaire enrichi',
        body: `${k.classifiedArtists}/${k.artistCount} artistes avec un dossier. Actualise ensuite l’analyse de Mes fichiers.`,
      });
    } catch (error) {
      fx.toast({ kind: 'warn', title: 'Enrichissement interrompu', body: fail(error) });
    } finally {
      endJob();
    }
  };

  return { progress, percent, startedAt, mode: busy === 'enrich' ? ('enrich' as const) : ('sync' as const), endJob, importLikes, update, complete };
}

export type ImportJob = ReturnType<typeof useImportJob>;
