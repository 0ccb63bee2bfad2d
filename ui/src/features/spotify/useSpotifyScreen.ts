// The Spotify screen's state and flows: the profiles of the connect form, the status load at
// mount, a profile chosen elsewhere, connect, save, delete, update, complete, disconnect and the
// picture offer, with the jobs they show in the rail's dock. The view lays out what this returns.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isDesktop, type Unlisten } from '../../core/bridge';
import { importsChangedBus, profileSelectedBus, profilesChangedBus } from '../../core/buses';
import { spotifyErrorText } from '../../core/errors';
import { onGenreLookupProgress, onSpotifySyncProgress } from '../../core/events';
import type { SpotifyProfile } from '../../lib/profiles';
import type { SpotifyStatus } from '../../lib/records';
import { heldPercent, overallPercent, type SyncProgress } from '../../lib/spotifyProgress';
import { avatarOfferKey, catalogProgress, filterGroups, isValidClientId } from '../../lib/spotifyScreen';
import { addImportSnapshot, forgetProfileImports } from '../../stores/importHistory';
import { invalidateKnowledge } from '../../stores/knowledgeCache';
import { useUserSession } from '../../stores/session';
import {
  activateSpotifyProfile,
  activeSpotifyProfile,
  connectSpotify,
  deleteSpotifyProfile,
  disconnectSpotify,
  enrichKnowledge,
  loadSpotifyStatus,
  profilesByRecency,
  saveFormProfile,
  selectSpotifyProfile,
  setActiveClientId,
  syncSpotifyLikes,
  updateSpotifyProfile,
} from '../../stores/spotifyProfiles';
import { useJobsMirror } from '../../stores/useJobsMirror';
import { useFx } from '../../widgets/fx';

export type SpotifyBusy = null | 'boot' | 'connect' | 'sync' | 'enrich';

const ignore = () => {};

/** The id a profile choice from elsewhere carries (a profile record, or its id). */
function chosenId(payload: unknown): string | null {
  if (typeof payload === 'string') return payload;
  if (payload && typeof payload === 'object' && typeof (payload as { id?: unknown }).id === 'string')
    return (payload as { id: string }).id;
  return null;
}

export function useSpotifyScreen() {
  const fx = useFx();
  const session = useUserSession();
  const [clientId, setClientId] = useState(() => activeSpotifyProfile()?.clientId ?? '');
  const [profileName, setProfileName] = useState(() => activeSpotifyProfile()?.name ?? '');
  const [profiles, setProfiles] = useState<SpotifyProfile[]>(profilesByRecency);
  const [selectedProfileId, setSelectedProfileId] = useState(() => activeSpotifyProfile()?.id ?? '');
  const [status, setStatus] = useState<SpotifyStatus | null>(null);
  const [busy, setBusyState] = useState<SpotifyBusy>('boot');
  const [errorText, setErrorText] = useState<string | null>(null);
  const [progress, setProgressState] = useState<SyncProgress | null>(null);
  const [percent, setPercent] = useState<number | null>(null);
  const [startedAt, setStartedAt] = useState(Date.now);
  const [groupFilter, setGroupFilter] = useState('');
  const [selectedGroupFolder, setSelectedGroupFolder] = useState<string | null>(null);
  const [avatarOffer, setAvatarOffer] = useState<string | null>(null);

  // What the handlers read after an await: the values of the last render, and the ones they set.
  const latest = useRef({ busy, profileName, status, user: session.user });
  latest.current = { ...latest.current, profileName, status, user: session.user };
  const setBusy = useCallback((next: SpotifyBusy) => {
    latest.current.busy = next;
    setBusyState(next);
  }, []);
  // The panel and the dock show one figure for the running job, held so it never goes down; a
  // cleared progress (at the start and the end of every job) starts it over.
  const setProgress = useCallback((next: SyncProgress | null) => {
    setProgressState(next);
    const mode = latest.current.busy === 'enrich' ? 'enrich' : 'sync';
    setPercent((held) => (next === null ? null : heldPercent(held, overallPercent(mode, next))));
  }, []);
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
  const showStatus = useCallback((next: SpotifyStatus) => {
    latest.current.status = next;
    setStatus(next);
  }, []);

  // ---------------------------------------------------------------- profiles
  const readProfiles = useCallback(() => {
    setProfiles(profilesByRecency());
    const active = activeSpotifyProfile();
    setSelectedProfileId(active?.id ?? '');
    if (active) {
      setClientId(active.clientId);
      setProfileName(active.name);
      latest.current.profileName = active.name;
    }
  }, []);

  const refreshProfiles = useCallback(() => {
    readProfiles();
    profilesChangedBus.emit();
  }, [readProfiles]);

  const offerAvatar = useCallback((url: string | null | undefined) => {
    const user = latest.current.user;
    const picture = url?.trim();
    if (!picture || !user || user.avatarUrl === picture) return;
    if (sessionStorage.getItem(avatarOfferKey(user.id, picture)) === '1') return;
    setAvatarOffer(picture);
  }, []);

  const recordSnapshot = useCallback(
    (s: SpotifyStatus) => {
      const p = activeSpotifyProfile();
      if (!p) return;
      const displayName = s.knowledge.displayName || p.displayName || null;
      const avatarUrl = s.avatarUrl || p.avatarUrl || null;
      const name = latest.current.profileName.trim() || displayName || p.name;
      updateSpotifyProfile(p.id, {
        displayName,
        avatarUrl,
        lastSyncedAt: Date.now(),
        likedCount: s.knowledge.likedCount,
        artistCount: s.knowledge.artistCount,
        groupCount: s.knowledge.groups.length,
        name,
      });
      addImportSnapshot({ profileId: p.id, profileName: name, displayName, avatarUrl, knowledge: s.knowledge });
      invalidateKnowledge();
      refreshProfiles();
      importsChangedBus.emit();
    },
    [refreshProfiles],
  );

  /** A status of the loading sequence: shown, and its client id kept in the active profile. */
  const takeStatus = useCallback(
    (s: SpotifyStatus) => {
      showStatus(s);
      if (s.clientId) {
        setClientId(s.clientId);
        setActiveClientId(s.clientId);
        refreshProfiles();
      }
    },
    [refreshProfiles, showStatus],
  );

  const switchProfile = useCallback(
    async (id: string, bodyOf: (s: SpotifyStatus) => string, announce: boolean) => {
      const p = selectSpotifyProfile(id);
      if (!p) return;
      setSelectedProfileId(p.id);
      setClientId(p.clientId);
      setProfileName(p.name);
      latest.current.profileName = p.name;
      setProfiles(profilesByRecency());
      if (announce) profilesChangedBus.emit();
      setErrorText(null);
      setBusy('boot');
      try {
        await activateSpotifyProfile(p.id);
        invalidateKnowledge();
        const s = await loadSpotifyStatus(takeStatus);
        takeStatus(s);
        fx.toast({ kind: 'ok', title: p.name, body: bodyOf(s) });
      } catch (error) {
        setErrorText(spotifyErrorText(error));
      } finally {
        setBusy(null);
      }
    },
    [fx, setBusy, takeStatus],
  );

  // ---------------------------------------------------------------- mount
  useEffect(() => {
    let alive = true;
    const unlistens: Unlisten[] = [];
    const keep = (unlisten: Unlisten) => (alive ? unlistens.push(unlisten) : unlisten());
    if (!isDesktop) {
      setBusy(null);
      return;
    }
    onSpotifySyncProgress((payload) => setProgress(payload)).then(keep, ignore);
    onGenreLookupProgress((payload) => {
      if (latest.current.busy === 'enrich') setProgress(catalogProgress(payload));
    }).then(keep, ignore);

    void (async () => {
      try {
        const s = await loadSpotifyStatus(takeStatus);
        takeStatus(s);
        const p = activeSpotifyProfile();
        if (s.connected && s.knowledge.likedCount > 0) {
          if (p && !p.lastSyncedAt) recordSnapshot(s);
          else if (p && s.avatarUrl && !p.avatarUrl) {
            updateSpotifyProfile(p.id, { avatarUrl: s.avatarUrl, displayName: s.knowledge.displayName ?? p.displayName });
            refreshProfiles();
            offerAvatar(s.avatarUrl);
          } else offerAvatar(s.avatarUrl);
        }
      } catch (error) {
        // A summary shown before the failure is no status to act on.
        latest.current.status = null;
        setStatus(null);
        setErrorText(spotifyErrorText(error));
      } finally {
        setBusy(null);
      }
    })();
    return () => {
      alive = false;
      for (const unlisten of unlistens) unlisten();
    };
    // Once per mount: the screen stays mounted once visited.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(
    () =>
      profileSelectedBus.subscribe((payload) => {
        const id = chosenId(payload);
        if (!id) return;
        void switchProfile(
          id,
          (s) =>
            s.connected
              ? `${s.knowledge.displayName || 'Compte lié'} · ${s.knowledge.likedCount} likes · dictionnaire de ce profil.`
              : s.hasStoredAuth
                ? 'Session Spotify à raviver — un clic sur Connecter suffit (souvent sans login).'
                : 'Profil actif — connecte Spotify pour importer les likes de ce compte.',
          false,
        );
      }),
    [switchProfile],
  );
  useEffect(() => profilesChangedBus.subscribe(readProfiles), [readProfiles]);

  // ---------------------------------------------------------------- jobs
  useJobsMirror([
    { id: 'spotify-connect', label: 'Connexion Spotify', running: busy === 'connect' },
    { id: 'spotify-sync', label: 'Import des likes', running: busy === 'sync', progress, percent },
    { id: 'spotify-enrich', label: 'Complément Spotify', running: busy === 'enrich', progress, percent, waiting: 'En cours…' },
  ]);

  // ---------------------------------------------------------------- actions
  const chooseSaved = (id: string) => {
    if (!id) {
      setSelectedProfileId('');
      return;
    }
    void switchProfile(
      id,
      (s) =>
        s.connected
          ? `Dictionnaire de ce profil · ${s.knowledge.likedCount} likes.`
          : s.hasStoredAuth
            ? 'Session à raviver — Connecter reprend sans tout recommencer.'
            : 'Profil actif — session séparée des autres comptes.',
      true,
    );
  };

  // Only a selected profile takes what is typed: under "Nouveau / libre" the field names another account.
  const typeClientId = (text: string) => {
    setClientId(text);
    if (selectedProfileId) setActiveClientId(text);
  };

  const save = () => {
    if (!isValidClientId(clientId)) {
      setErrorText('Colle un Client ID Spotify valide (32 caractères hex) avant de sauvegarder.');
      return;
    }
    const p = saveFormProfile(selectedProfileId, profileName.trim() || 'Spotify', clientId);
    refreshProfiles();
    activateSpotifyProfile(p.id).catch(ignore);
    setErrorText(null);
    fx.toast({ kind: 'ok', title: 'Profil enregistré', body: `${p.name} · session & dictionnaire séparés des autres profils.` });
  };

  const remove = () => {
    const id = selectedProfileId;
    if (!id) return;
    forgetProfileImports(id);
    deleteSpotifyProfile(id);
    importsChangedBus.emit();
    const next = activeSpotifyProfile();
    setProfiles(profilesByRecency());
    setSelectedProfileId(next?.id ?? '');
    setClientId(next?.clientId ?? '');
    setProfileName(next?.name ?? '');
    latest.current.profileName = next?.name ?? '';
    profilesChangedBus.emit();
    fx.toast({ kind: 'hint', title: 'Profil supprimé', body: next ? 'Un autre profil est sélectionné.' : 'Aucun profil restant.' });
  };

  const connect = async () => {
    setErrorText(null);
    if (!isValidClientId(clientId)) {
      setErrorText('Client ID Spotify invalide (attendu : 32 caractères hexadécimaux).');
      fx.toast({ kind: 'warn', title: 'Client ID invalide', body: 'Colle l’ID depuis le dashboard développeur Spotify.' });
      return;
    }
    // The status shown is the selected profile's; under "Nouveau / libre" it is another account's.
    const before = selectedProfileId ? latest.current.status : null;
    const id = clientId.trim();
    setBusy('connect');
    try {
      const name = profileName.trim() || before?.knowledge.displayName || 'Spotify';
      const p = saveFormProfile(selectedProfileId, name, id);
      refreshProfiles();
      await activateSpotifyProfile(p.id).catch(ignore);
      const hadData = (before?.knowledge.likedCount ?? 0) > 0 || (before?.knowledge.artistCount ?? 0) > 0 || p.likedCount > 0;
      fx.toast({
        kind: 'go',
        title: 'Spotify',
        body: hadData
          ? 'Reprise de session — ton dictionnaire existant sera conservé.'
          : 'Reprise de session si déjà liée — sinon autorise Tunegrove dans le navigateur.',
      });

      const s = await connectSpotify(id);
      showStatus(s);
      const displayName = s.knowledge.displayName;
      if (displayName || s.avatarUrl) {
        updateSpotifyProfile(p.id, {
          ...(displayName ? { displayName } : {}),
          ...(s.avatarUrl ? { avatarUrl: s.avatarUrl } : {}),
        });
        refreshProfiles();
      }
      offerAvatar(s.avatarUrl);
      const title = displayName || 'Spotify lié';
      if (hadData || s.knowledge.likedCount > 0 || s.knowledge.artistCount > 0) {
        recordSnapshot(s);
        const n = s.knowledge.likedCount || p.likedCount || 0;
        fx.toast({
          kind: 'ok',
          title,
          body: `Session OK · ${n} likes déjà en dictionnaire. Pas de nouvel import — utilise « Mettre à jour » si tu veux rescanner.`,
        });
        return;
      }

      fx.toast({ kind: 'ok', title, body: 'Première connexion — je récupère tes likes pour construire la base.' });
      startJob('sync');
      const s2 = await syncSpotifyLikes();
      showStatus(s2);
      recordSnapshot(s2);
      offerAvatar(s2.avatarUrl || s.avatarUrl);
      fx.toast({
        kind: 'ok',
        title: 'Dictionnaire prêt',
        body: `${s2.knowledge.likedCount} likes · ${s2.knowledge.classifiedArtists} artistes classés. Va dans Mes fichiers → Actualiser l’analyse pour en profiter.`,
      });
    } catch (error) {
      setErrorText(spotifyErrorText(error));
    } finally {
      endJob();
    }
  };

  const update = async () => {
    setErrorText(null);
    startJob('sync');
    fx.toast({ kind: 'go', title: 'Import des likes', body: 'Ça peut prendre un moment — la progression s’affiche ici.' });
    try {
      const s = await syncSpotifyLikes();
      showStatus(s);
      recordSnapshot(s);
      const k = s.knowledge;
      fx.toast({ kind: 'ok', title: 'Likes importés', body: `${k.likedCount} titres · ${k.classifiedArtists}/${k.artistCount} artistes classés.` });
    } catch (error) {
      setErrorText(spotifyErrorText(error));
    } finally {
      endJob();
    }
  };

  const complete = async () => {
    setErrorText(null);
    startJob('enrich', { phase: 'enrich', done: 0, total: 1, label: 'Préparation — on repère les artistes sans genre…' });
    fx.toast({ kind: 'go', title: 'Enrichissement lancé', body: '3 étapes : Spotify, artistes liés, puis iTunes/Deezer. Tu peux laisser tourner.' });
    try {
      const s = await enrichKnowledge();
      showStatus(s);
      recordSnapshot(s);
      const k = s.knowledge;
      fx.toast({
        kind: 'ok',
        title: 'Dictionnaire enrichi',
        body: `${k.classifiedArtists}/${k.artistCount} artistes avec un dossier. Actualise ensuite l’analyse de Mes fichiers.`,
      });
    } catch (error) {
      const text = spotifyErrorText(error);
      setErrorText(text);
      fx.toast({ kind: 'warn', title: 'Enrichissement interrompu', body: text });
    } finally {
      endJob();
    }
  };

  const disconnect = async () => {
    setErrorText(null);
    try {
      showStatus(await disconnectSpotify());
      fx.toast({ kind: 'hint', title: 'Spotify déconnecté', body: 'La base de savoir reste sur le PC tant que tu ne la reconstruis pas.' });
    } catch (error) {
      setErrorText(spotifyErrorText(error));
    }
  };

  const answerOffer = async (use: boolean) => {
    const user = session.user;
    const url = avatarOffer;
    if (!user || !url) return;
    if (use) await session.setAvatar(user.id, url).catch(ignore);
    sessionStorage.setItem(avatarOfferKey(user.id, url), '1');
    setAvatarOffer(null);
    if (use) fx.toast({ kind: 'ok', title: 'Photo de profil', body: 'Ta PP Spotify est maintenant ton avatar.' });
  };

  // ---------------------------------------------------------------- derived values
  const knowledge = status?.knowledge ?? null;
  const groups = useMemo(() => knowledge?.groups ?? [], [knowledge]);
  const filteredGroups = useMemo(() => filterGroups(groups, groupFilter), [groups, groupFilter]);
  const selectedGroup = filteredGroups.find((g) => g.folder === selectedGroupFolder) ?? filteredGroups[0] ?? null;
  const selectedProfile = profiles.find((p) => p.id === selectedProfileId) ?? null;
  const validClientId = isValidClientId(clientId);
  const connected = !!status?.connected;
  const working = busy === 'sync' || busy === 'enrich';
  // Under "Nouveau / libre" the form is about another account than the status shown.
  const formStatus = selectedProfile ? status : null;
  const likesKnown = (formStatus?.knowledge.likedCount ?? 0) > 0 || (selectedProfile?.likedCount ?? 0) > 0;
  const knownAccount = !!formStatus?.hasStoredAuth || likesKnown;
  const reconnect = !!formStatus?.hasStoredAuth || (selectedProfile?.likedCount ?? 0) > 0;
  const mainLabel =
    busy === 'connect'
      ? 'Reprise de session…'
      : busy === 'sync'
        ? 'Import des titres likés…'
        : reconnect
          ? 'Reconnecter Spotify'
          : 'Connecter Spotify et importer mes likes';

  const typeProfileName = (text: string) => {
    setProfileName(text);
    latest.current.profileName = text;
  };

  return {
    user: session.user,
    clientId,
    profileName,
    profiles,
    selectedProfileId,
    selectedProfile,
    status,
    busy,
    errorText,
    progress,
    percent,
    startedAt,
    groupFilter,
    groups,
    filteredGroups,
    selectedGroup,
    avatarOffer,
    validClientId,
    connected,
    working,
    formStatus,
    knownAccount,
    mainLabel,
    chooseSaved,
    typeClientId,
    typeProfileName,
    save,
    remove,
    connect,
    update,
    complete,
    disconnect,
    answerOffer,
    setGroupFilter,
    selectGroup: setSelectedGroupFolder,
  };
}

export type SpotifyScreen = ReturnType<typeof useSpotifyScreen>;
