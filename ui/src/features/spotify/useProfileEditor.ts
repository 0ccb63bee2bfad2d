// The Spotify profiles of the connect form: the list, the choice, the two fields, saving and
// deleting, a profile chosen elsewhere, and the profile's figures and snapshot after an import.
// After any change of the active profile the status is loaded again, so what the panel says is
// about the profile selected.

import { useCallback, useEffect, useRef, useState } from 'react';
import { importsChangedBus, profileSelectedBus, profilesChangedBus } from '../../core/buses';
import type { SpotifyProfile } from '../../lib/profiles';
import type { SpotifyStatus } from '../../lib/records';
import { isValidClientId } from '../../lib/spotifyScreen';
import { addImportSnapshot, forgetProfileImports } from '../../stores/importHistory';
import { invalidateKnowledge } from '../../stores/knowledgeCache';
import {
  activeClientId,
  activeSpotifyProfile,
  deleteSpotifyProfile,
  profilesByRecency,
  saveFormProfile,
  selectSpotifyProfile,
  setActiveClientId,
  updateSpotifyProfile,
} from '../../stores/spotifyProfiles';
import { useFx } from '../../widgets/fx';
import type { SpotifyStatusState } from './useSpotifyStatus';

const ignore = () => {};

/** The id a profile choice from elsewhere carries (a profile record, or its id). */
function chosenId(payload: unknown): string | null {
  if (typeof payload === 'string') return payload;
  if (payload && typeof payload === 'object' && typeof (payload as { id?: unknown }).id === 'string')
    return (payload as { id: string }).id;
  return null;
}

const chosenElsewhere = (s: SpotifyStatus) =>
  s.connected
    ? `${s.knowledge.displayName || 'Compte lié'} · ${s.knowledge.likedCount} likes · dictionnaire de ce profil.`
    : s.hasStoredAuth
      ? 'Session Spotify à raviver — un clic sur Connecter suffit (souvent sans login).'
      : 'Profil actif — connecte Spotify pour importer les likes de ce compte.';

const chosenHere = (s: SpotifyStatus) =>
  s.connected
    ? `Dictionnaire de ce profil · ${s.knowledge.likedCount} likes.`
    : s.hasStoredAuth
      ? 'Session à raviver — Connecter reprend sans tout recommencer.'
      : 'Profil actif — session séparée des autres comptes.';

export function useProfileEditor(status: SpotifyStatusState) {
  const fx = useFx();
  const { load, setBusy, setErrorText, fail } = status;
  const [clientId, setClientId] = useState(() => activeSpotifyProfile()?.clientId ?? '');
  const [profileName, setProfileName] = useState(() => activeSpotifyProfile()?.name ?? '');
  const [profiles, setProfiles] = useState<SpotifyProfile[]>(profilesByRecency);
  const [selectedProfileId, setSelectedProfileId] = useState(() => activeSpotifyProfile()?.id ?? '');
  // The name a flow reads after an await: the one typed last.
  const nameNow = useRef(profileName);

  /** The fields take a profile's values, or become empty without one. */
  const fill = useCallback((p: SpotifyProfile | null) => {
    setSelectedProfileId(p?.id ?? '');
    setClientId(p?.clientId ?? '');
    setProfileName(p?.name ?? '');
    nameNow.current = p?.name ?? '';
  }, []);

  const readProfiles = useCallback(() => {
    setProfiles(profilesByRecency());
    const active = activeSpotifyProfile();
    setSelectedProfileId(active?.id ?? '');
    if (active) fill(active);
  }, [fill]);

  const refreshProfiles = useCallback(() => {
    readProfiles();
    profilesChangedBus.emit();
  }, [readProfiles]);

  /** A status of a load: its client id goes into the field and the active profile. */
  const takeStatus = useCallback(
    (s: SpotifyStatus) => {
      if (!s.clientId) return;
      setClientId(s.clientId);
      if (activeClientId() === s.clientId) return;
      setActiveClientId(s.clientId);
      refreshProfiles();
    },
    [refreshProfiles],
  );

  /** After a disconnection the active profile keeps what the core kept: no client id without one. */
  const followStatus = useCallback(
    (s: SpotifyStatus) => {
      setActiveClientId(s.clientId ?? '');
      refreshProfiles();
    },
    [refreshProfiles],
  );

  /** The status of the profile now active, quietly: a failure leaves the panel on the profile's figures. */
  const reloadStatus = useCallback(() => {
    invalidateKnowledge();
    load(takeStatus).catch(ignore);
  }, [load, takeStatus]);

  /** The profile's figures and an import snapshot of what the status holds. */
  const recordImport = useCallback(
    (s: SpotifyStatus) => {
      const p = activeSpotifyProfile();
      if (!p) return;
      const displayName = s.knowledge.displayName || p.displayName || null;
      const avatarUrl = s.avatarUrl || p.avatarUrl || null;
      const name = nameNow.current.trim() || displayName || p.name;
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

  const switchProfile = useCallback(
    async (id: string, bodyOf: (s: SpotifyStatus) => string, announce: boolean) => {
      // A profile chosen elsewhere comes already active: choosing it again would only write it again.
      const active = activeSpotifyProfile();
      const p = active?.id === id ? active : selectSpotifyProfile(id);
      if (!p) return;
      fill(p);
      setProfiles(profilesByRecency());
      if (announce) profilesChangedBus.emit();
      setErrorText(null);
      setBusy('boot');
      try {
        invalidateKnowledge();
        const s = await load(takeStatus);
        if (s) fx.toast({ kind: 'ok', title: p.name, body: bodyOf(s) });
      } catch (error) {
        fail(error);
      } finally {
        setBusy(null);
      }
    },
    [fail, fill, fx, load, setBusy, setErrorText, takeStatus],
  );

  useEffect(
    () =>
      profileSelectedBus.subscribe((payload) => {
        const id = chosenId(payload);
        if (id) void switchProfile(id, chosenElsewhere, false);
      }),
    [switchProfile],
  );
  useEffect(() => profilesChangedBus.subscribe(readProfiles), [readProfiles]);

  const chooseSaved = (id: string) => {
    if (!id) setSelectedProfileId('');
    else void switchProfile(id, chosenHere, true);
  };

  // Only a selected profile takes what is typed: under "Nouveau / libre" the field names another account.
  const typeClientId = (text: string) => {
    setClientId(text);
    if (selectedProfileId) setActiveClientId(text);
  };

  const typeProfileName = (text: string) => {
    setProfileName(text);
    nameNow.current = text;
  };

  const save = () => {
    if (!isValidClientId(clientId)) {
      setErrorText('Colle un Client ID Spotify valide (32 caractères hex) avant de sauvegarder.');
      return;
    }
    const p = saveFormProfile(selectedProfileId, profileName.trim() || 'Spotify', clientId);
    refreshProfiles();
    setErrorText(null);
    fx.toast({ kind: 'ok', title: 'Profil enregistré', body: `${p.name} · session & dictionnaire séparés des autres profils.` });
    reloadStatus();
  };

  const remove = () => {
    const id = selectedProfileId;
    if (!id) return;
    forgetProfileImports(id);
    deleteSpotifyProfile(id);
    importsChangedBus.emit();
    const next = activeSpotifyProfile();
    setProfiles(profilesByRecency());
    fill(next);
    profilesChangedBus.emit();
    fx.toast({ kind: 'hint', title: 'Profil supprimé', body: next ? 'Un autre profil est sélectionné.' : 'Aucun profil restant.' });
    reloadStatus();
  };

  return {
    clientId,
    profileName,
    profiles,
    selectedProfileId,
    selectedProfile: profiles.find((p) => p.id === selectedProfileId) ?? null,
    validClientId: isValidClientId(clientId),
    /** The name typed last, for a flow that reads it after an await. */
    nameNow: () => nameNow.current,
    refreshProfiles,
    takeStatus,
    followStatus,
    recordImport,
    chooseSaved,
    typeClientId,
    typeProfileName,
    save,
    remove,
  };
}

export type ProfileEditor = ReturnType<typeof useProfileEditor>;
