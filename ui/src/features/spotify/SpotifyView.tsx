import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { openSpotifyDashboard, spotifyDashboardUrl } from '../../api/spotify';
import { isDesktop, type Unlisten } from '../../core/bridge';
import { importsChangedBus, profileSelectedBus, profilesChangedBus } from '../../core/buses';
import { spotifyErrorText } from '../../core/errors';
import { onGenreLookupProgress, onSpotifySyncProgress } from '../../core/events';
import type { SpotifyProfile } from '../../lib/profiles';
import type { KnowledgeGroup, SpotifyStatus } from '../../lib/records';
import type { SyncProgress } from '../../lib/spotifyProgress';
import {
  avatarOfferKey,
  catalogProgress,
  coverageOf,
  filterGroups,
  formatSyncedAt,
  isValidClientId,
  shortClientId,
} from '../../lib/spotifyScreen';
import { addImportSnapshot, forgetProfileImports } from '../../stores/importHistory';
import { useJobsMirror } from '../../stores/useJobsMirror';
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
  saveProfileByClientId,
  selectSpotifyProfile,
  setActiveClientId,
  syncSpotifyLikes,
  updateSpotifyProfile,
} from '../../stores/spotifyProfiles';
import { AnimatedCounter, CoverageRing, SpotifySkeleton, Tooltip, VirtualList } from '../../widgets';
import { useFx } from '../../widgets/fx';
import { GroupDetail } from './GroupDetail';
import { SpotifyProgress } from './SpotifyProgress';

type Busy = null | 'boot' | 'connect' | 'sync' | 'enrich';

const ignore = () => {};
const lede =
  'Importe tes titres likés pour construire un dictionnaire artiste → genre. Ensuite, le module « Mes fichiers » s’en sert pour classer tes MP3.';
const desktopNeeded = 'Le lien avec Spotify passe par l’application de bureau Tunegrove : ouvre-la pour connecter ton compte.';
const callbackAddresses = ['http://127.0.0.1:41821/callback', 'http://127.0.0.1:41822/callback'];

/** The id a profile choice from elsewhere carries (a profile record, or its id). */
function chosenId(payload: unknown): string | null {
  if (typeof payload === 'string') return payload;
  if (payload && typeof payload === 'object' && typeof (payload as { id?: unknown }).id === 'string')
    return (payload as { id: string }).id;
  return null;
}

export function SpotifyView({ live = true }: { live?: boolean }) {
  const fx = useFx();
  const session = useUserSession();
  const [clientId, setClientId] = useState(() => activeSpotifyProfile()?.clientId ?? '');
  const [profileName, setProfileName] = useState(() => activeSpotifyProfile()?.name ?? '');
  const [profiles, setProfiles] = useState<SpotifyProfile[]>(profilesByRecency);
  const [selectedProfileId, setSelectedProfileId] = useState(() => activeSpotifyProfile()?.id ?? '');
  const [status, setStatus] = useState<SpotifyStatus | null>(null);
  const [busy, setBusyState] = useState<Busy>('boot');
  const [errorText, setErrorText] = useState<string | null>(null);
  const [progress, setProgress] = useState<SyncProgress | null>(null);
  const [startedAt, setStartedAt] = useState(Date.now);
  const [groupFilter, setGroupFilter] = useState('');
  const [selectedGroupFolder, setSelectedGroupFolder] = useState<string | null>(null);
  const [avatarOffer, setAvatarOffer] = useState<string | null>(null);

  // What the handlers read after an await: the values of the last render, and the ones they set.
  const latest = useRef({ busy, profileName, status, user: session.user });
  latest.current = { ...latest.current, profileName, status, user: session.user };
  const setBusy = useCallback((next: Busy) => {
    latest.current.busy = next;
    setBusyState(next);
  }, []);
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
    { id: 'spotify-sync', label: 'Import des likes', running: busy === 'sync', progress },
    { id: 'spotify-enrich', label: 'Complément Spotify', running: busy === 'enrich', progress, waiting: 'En cours…' },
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

  const typeClientId = (text: string) => {
    setClientId(text);
    setActiveClientId(text);
  };

  const save = () => {
    if (!isValidClientId(clientId)) {
      setErrorText('Colle un Client ID Spotify valide (32 caractères hex) avant de sauvegarder.');
      return;
    }
    const p = saveProfileByClientId(profileName.trim() || 'Spotify', clientId);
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
    const before = latest.current.status;
    const activeBefore = activeSpotifyProfile();
    const id = clientId.trim();
    setBusy('connect');
    try {
      const name = profileName.trim() || before?.knowledge.displayName || 'Spotify';
      const p = saveProfileByClientId(name, id);
      refreshProfiles();
      await activateSpotifyProfile(p.id).catch(ignore);
      const hadData =
        (before?.knowledge.likedCount ?? 0) > 0 ||
        (before?.knowledge.artistCount ?? 0) > 0 ||
        p.likedCount > 0 ||
        (activeBefore?.likedCount ?? 0) > 0;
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
        saveProfileByClientId(name, id, {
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
      setProgress(null);
      setStartedAt(Date.now());
      setBusy('sync');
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
      setBusy(null);
      setProgress(null);
    }
  };

  const update = async () => {
    setErrorText(null);
    setProgress(null);
    setStartedAt(Date.now());
    setBusy('sync');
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
      setBusy(null);
      setProgress(null);
    }
  };

  const complete = async () => {
    setErrorText(null);
    setProgress({ phase: 'enrich', done: 0, total: 1, label: 'Préparation — on repère les artistes sans genre…' });
    setStartedAt(Date.now());
    setBusy('enrich');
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
      setBusy(null);
      setProgress(null);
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
  const likesKnown = (status?.knowledge.likedCount ?? 0) > 0 || (selectedProfile?.likedCount ?? 0) > 0;
  const knownAccount = !!status?.hasStoredAuth || likesKnown;
  const reconnect = !!status?.hasStoredAuth || (selectedProfile?.likedCount ?? 0) > 0;

  if (busy === 'boot') return <SpotifySkeleton />;

  const mainLabel =
    busy === 'connect'
      ? 'Reprise de session…'
      : busy === 'sync'
        ? 'Import des titres likés…'
        : reconnect
          ? 'Reconnecter Spotify'
          : 'Connecter Spotify et importer mes likes';

  return (
    <div className="spotify" data-screen="spotify">
      <header className="stage-top">
        <p className="eyebrow">Compte cloud</p>
        <h1 className="stage-title">Spotify</h1>
        <p className="stage-lede">{lede}</p>
        {connected ? (
          <div className="stage-tools">
            <button type="button" className="btn-primary spotify-btn" disabled={busy !== null} onClick={() => void complete()}>
              {busy === 'enrich' ? 'Complément en cours…' : 'Compléter les genres manquants'}
              <Tooltip
                text="Complète les genres manquants via Spotify, iTunes et Deezer. N’écrit rien sur ta bibliothèque locale."
                side="bottom"
              />
            </button>
            <button type="button" className="btn-ghost" disabled={busy !== null} onClick={() => void update()}>
              {busy === 'sync' ? 'Mise à jour…' : 'Mettre à jour depuis Spotify'}
              <Tooltip text="Retélécharge ta liste de likes depuis Spotify pour mettre à jour le dictionnaire" side="bottom" />
            </button>
            <button type="button" className="btn-ghost" disabled={busy !== null} onClick={() => void disconnect()}>
              Déconnecter le compte
              <Tooltip text="Déconnecte Spotify (la base déjà apprise reste sur le PC)" side="bottom" />
            </button>
          </div>
        ) : null}
      </header>

      {!isDesktop ? (
        <p className="local-hint">{desktopNeeded}</p>
      ) : (
        <>
          {errorText ? (
            <section className="note" role="alert" aria-label="Import bloqué">
              <strong>Import bloqué</strong>
              <p className="error-line">{errorText}</p>
            </section>
          ) : null}

          {status && (!connected || busy === 'connect') ? (
            <section className="spotify-connect" aria-label="Connexion Spotify">
              {knownAccount ? (
                <>
                  <p className="eyebrow">Session Spotify</p>
                  <h2>Compte déjà connu — ravive la connexion</h2>
                  <p>
                    Le dictionnaire ({status.knowledge.likedCount || selectedProfile?.likedCount || 0} likes) est bien conservé. Clique
                    sur connecter pour reprendre la session — souvent sans re-login Spotify.
                  </p>
                </>
              ) : (
                <>
                  <p className="eyebrow">Étape 1 — connexion</p>
                  <h2>Tes likes Spotify deviennent un dictionnaire</h2>
                  <p>
                    Chaque compte Spotify (Perso, DJ…) a sa propre connexion et son propre dictionnaire — le tout reste dans{' '}
                    <em>ton</em> profil utilisateur. Cherche partout avec Ctrl+K.
                  </p>
                  <ol className="spotify-steps">
                    <li>
                      Crée une application gratuite sur{' '}
                      <a
                        href={spotifyDashboardUrl}
                        onClick={(e) => {
                          e.preventDefault();
                          openSpotifyDashboard().catch(ignore);
                        }}
                      >
                        developer.spotify.com/dashboard
                      </a>
                    </li>
                    <li>
                      Dans l’app Spotify, ajoute ces Redirect URI :{' '}
                      {callbackAddresses.map((address, i) => (
                        <span key={address}>
                          {i > 0 ? ' et ' : ''}
                          <code>{address}</code>
                        </span>
                      ))}
                    </li>
                    <li>Dans User Management, ajoute ton compte Spotify (celui qui like les titres)</li>
                    <li>
                      Colle le Client ID ci-dessous, clique sur connecter, autorise dans le navigateur — l’import des likes démarre
                      ensuite tout seul
                    </li>
                  </ol>
                </>
              )}
              <div className="spotify-form">
                <label className="field">
                  <span className="field-label">Profils sauvegardés</span>
                  <select value={selectedProfileId} disabled={busy !== null} onChange={(e) => chooseSaved(e.target.value)}>
                    <option value="">Nouveau / libre</option>
                    {profiles.map((p) => (
                      <option key={p.id} value={p.id}>
                        {p.name} · {shortClientId(p.clientId)}
                      </option>
                    ))}
                  </select>
                </label>
                <label className="field">
                  <span className="field-label">Nom du profil</span>
                  <input
                    value={profileName}
                    placeholder="Ex. Perso, DJ, Colloc…"
                    onChange={(e) => {
                      setProfileName(e.target.value);
                      latest.current.profileName = e.target.value;
                    }}
                  />
                </label>
                <label className="field">
                  <span className="field-label">Client ID</span>
                  <input
                    className="type-mono"
                    value={clientId}
                    placeholder={'x'.repeat(32)}
                    spellCheck={false}
                    autoComplete="off"
                    onChange={(e) => typeClientId(e.target.value)}
                  />
                </label>
              </div>
              <div className="stage-tools">
                <button
                  type="button"
                  className="btn-ghost btn-sm"
                  disabled={!validClientId || busy !== null}
                  title="Enregistre ce Client ID sous un nom (Perso, DJ…) pour le retrouver plus tard"
                  onClick={save}
                >
                  Enregistrer ce profil
                </button>
                <button
                  type="button"
                  className="btn-danger btn-sm"
                  disabled={!selectedProfileId || busy !== null}
                  title="Supprime ce profil de Tunegrove (pas ton compte Spotify)"
                  onClick={remove}
                >
                  Supprimer ce profil
                </button>
              </div>
              <button
                type="button"
                className="btn-primary spotify-btn"
                disabled={busy !== null || !validClientId}
                title="Reprend la session Spotify (refresh) ou ouvre le navigateur si besoin"
                onClick={() => void connect()}
              >
                {mainLabel}
              </button>
            </section>
          ) : null}

          {working ? <SpotifyProgress mode={busy === 'enrich' ? 'enrich' : 'sync'} progress={progress} startedAt={startedAt} /> : null}

          {status && connected && !working && busy !== 'connect' ? (
            <>
              {avatarOffer && session.user ? (
                <section className="spotify-offer" aria-label="Photo Spotify">
                  <img src={avatarOffer} alt="" />
                  <div>
                    <h2>Utiliser ta photo Spotify ?</h2>
                    <p>Elle remplacera ton monogramme dans le rail et sur ton profil Tunegrove.</p>
                  </div>
                  <div className="stage-tools">
                    <button type="button" className="btn-primary btn-sm" onClick={() => void answerOffer(true)}>
                      Oui, l’utiliser
                    </button>
                    <button type="button" className="btn-ghost btn-sm" onClick={() => void answerOffer(false)}>
                      Plus tard
                    </button>
                  </div>
                </section>
              ) : null}
              <Identity status={status} profile={selectedProfile} />
              <Summary status={status} active={live} />
              <ApiNote />
              {live && groups.length > 0 ? (
                <div className="spotify-groups">
                  <div className="panel">
                    <input
                      className="field"
                      value={groupFilter}
                      placeholder="Filtrer un genre…"
                      aria-label="Filtrer un genre"
                      onChange={(e) => setGroupFilter(e.target.value)}
                    />
                    <VirtualList
                      items={filteredGroups}
                      rowHeight={72}
                      threshold={24}
                      itemKey={(g) => g.folder}
                      renderItem={(g: KnowledgeGroup) => (
                        <button
                          type="button"
                          className={g.folder === selectedGroup?.folder ? 'spotify-group-row is-active' : 'spotify-group-row'}
                          aria-pressed={g.folder === selectedGroup?.folder}
                          onClick={() => setSelectedGroupFolder(g.folder)}
                        >
                          <span>{g.genre}</span>
                          <span className="type-num">{g.artistCount}</span>
                          <span className="spotify-group-likes">{g.likes} likes</span>
                        </button>
                      )}
                    />
                  </div>
                  {selectedGroup ? <GroupDetail group={selectedGroup} /> : null}
                </div>
              ) : null}
            </>
          ) : null}
        </>
      )}
    </div>
  );
}

function Identity({ status, profile }: { status: SpotifyStatus; profile: SpotifyProfile | null }) {
  const avatar = profile?.avatarUrl || status.avatarUrl;
  const syncedAt = status.knowledge.syncedAt;
  return (
    <p className="spotify-identity">
      {avatar ? <img src={avatar} alt="" width={32} height={32} style={{ borderRadius: '50%', objectFit: 'cover' }} /> : null}
      <span>
        {profile ? `${profile.name} · ` : ''}
        {status.knowledge.displayName || 'Compte Spotify'}
        {syncedAt ? ` · dernière mise à jour ${formatSyncedAt(syncedAt)}` : ' · pas encore importé'}
      </span>
    </p>
  );
}

function Summary({ status, active }: { status: SpotifyStatus; active: boolean }) {
  const k = status.knowledge;
  const coverage = coverageOf(k);
  const tiles: Array<[string, number]> = [
    ['Titres likés', k.likedCount],
    ['Artistes', k.artistCount],
    ['Dossiers', k.groups.length],
  ];
  return (
    <section className="kpi-grid" aria-label="Résumé du dictionnaire">
      <h2 className="sr-only">Résumé du dictionnaire</h2>
      <div
        className={coverage >= 70 ? 'kpi kpi-hero spin-border spin-border-loud is-accent' : 'kpi kpi-hero spin-border spin-border-loud'}
        style={{ '--kpi-delay': '0.08s' } as CSSProperties}
      >
        <CoverageRing percent={coverage} active={active} />
        <AnimatedCounter className="kpi-value type-num" value={coverage} suffix="%" />
        <div className="kpi-label">Artistes avec un genre</div>
        <div className="kpi-hint">
          {k.classifiedArtists} sur {k.artistCount || '—'} dans le dictionnaire
        </div>
      </div>
      {tiles.map(([label, value], i) => (
        <div
          key={label}
          className="kpi spin-border spin-border-soft"
          style={{ '--kpi-delay': `${0.15 + 0.07 * i}s` } as CSSProperties}
        >
          <AnimatedCounter className="kpi-value type-num" value={value} />
          <div className="kpi-label">{label}</div>
        </div>
      ))}
    </section>
  );
}

function ApiNote() {
  return (
    <p className="spotify-note">
      Ce n’est <strong>pas</strong> un bug de ton import : depuis 2025, l’API Spotify renvoie souvent <code>genres: []</code> même
      pour des gros artistes. Le complément multi-sources (liés + dico + iTunes / Deezer + MusicBrainz) monte la couverture — chez
      toi on est déjà bien au-dessus du vieux plafond ~37{'\u00a0'}%. On classe des <strong>artistes</strong>, pas chaque titre.
      Ensuite, dans <strong>Mes fichiers</strong>, Actualiser puis <strong>Deviner les genres</strong>.
    </p>
  );
}
