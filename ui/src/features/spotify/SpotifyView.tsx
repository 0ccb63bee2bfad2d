// The Spotify screen as a person sees it. Each piece reads the part of the screen it shows
// (`useScreenPart`): the status, the profile form, the connection, the long work, the picture
// offer or the genre folders. Off screen (`live` false) the progress panel and the folder list
// are not drawn.
import type { CSSProperties } from 'react';
import { openSpotifyDashboard, spotifyDashboardUrl } from '../../api/spotify';
import { isDesktop } from '../../core/bridge';
import { formatSyncedAt } from '../../lib/dictionary';
import type { KnowledgeGroup } from '../../lib/records';
import { coverageOf, shortClientId } from '../../lib/spotifyScreen';
import { AnimatedCounter, CoverageRing, Field, SelectField, SpinRim, SpotifyAvatar, SpotifySkeleton, Tooltip, VirtualList } from '../../widgets';
import { GroupDetail } from './GroupDetail';
import { SpotifyProgress } from './SpotifyProgress';
import { SpotifyScreenProvider, useScreenPart } from './SpotifyScreenContext';

const ignore = () => {};
const lede =
  'Importe tes titres likés pour construire un dictionnaire artiste → genre. Ensuite, le module « Mes fichiers » s’en sert pour classer tes MP3.';
const desktopNeeded = 'Le lien avec Spotify passe par l’application de bureau Tunegrove : ouvre-la pour connecter ton compte.';
const callbackAddresses = ['http://127.0.0.1:41821/callback', 'http://127.0.0.1:41822/callback'];

export function SpotifyView({ live = true }: { live?: boolean }) {
  return (
    <SpotifyScreenProvider>
      <SpotifyPage live={live} />
    </SpotifyScreenProvider>
  );
}

function SpotifyPage({ live }: { live: boolean }) {
  const { busy, status, connected, working } = useScreenPart('status');
  if (busy === 'boot') return <SpotifySkeleton />;

  return (
    <div className="spotify" data-screen="spotify">
      <header className="stage-top">
        <p className="eyebrow">Compte cloud</p>
        <h1 className="stage-title">Spotify</h1>
        <p className="stage-lede">{lede}</p>
        {connected ? <AccountTools /> : null}
      </header>

      {!isDesktop ? (
        <p className="local-hint">{desktopNeeded}</p>
      ) : (
        <>
          <BlockedNote />
          {status && (!connected || busy === 'connect') ? <ConnectPanel /> : null}
          {/* Off screen the job runs on (the dock shows it); its panel, with its clocks and frames, waits. */}
          {working && live ? <JobProgress /> : null}
          {status && connected && !working && busy !== 'connect' ? (
            <>
              <PictureOffer />
              <Identity />
              <Summary active={live} />
              <ApiNote />
              {live ? <GenreFolders /> : null}
            </>
          ) : null}
        </>
      )}
    </div>
  );
}

function AccountTools() {
  const { busy } = useScreenPart('status');
  const job = useScreenPart('job');
  const { disconnect } = useScreenPart('connection');
  return (
    <div className="stage-tools">
      <button type="button" className="btn-primary spotify-btn" disabled={busy !== null} onClick={() => void job.complete()}>
        {busy === 'enrich' ? 'Complément en cours…' : 'Compléter les genres manquants'}
        <Tooltip
          text="Complète les genres manquants via Spotify, iTunes et Deezer. N’écrit rien sur ta bibliothèque locale."
          side="bottom"
        />
      </button>
      <button type="button" className="btn-ghost" disabled={busy !== null} onClick={() => void job.update()}>
        {busy === 'sync' ? 'Mise à jour…' : 'Mettre à jour depuis Spotify'}
        <Tooltip text="Retélécharge ta liste de likes depuis Spotify pour mettre à jour le dictionnaire" side="bottom" />
      </button>
      <button type="button" className="btn-ghost" disabled={busy !== null} onClick={() => void disconnect()}>
        Déconnecter le compte
        <Tooltip text="Déconnecte Spotify (la base déjà apprise reste sur le PC)" side="bottom" />
      </button>
    </div>
  );
}

function BlockedNote() {
  const { errorText } = useScreenPart('status');
  if (!errorText) return null;
  return (
    <section className="note" role="alert" aria-label="Import bloqué">
      <strong>Import bloqué</strong>
      <p className="error-line">{errorText}</p>
    </section>
  );
}

function ConnectPanel() {
  const { busy } = useScreenPart('status');
  const { validClientId } = useScreenPart('editor');
  const connection = useScreenPart('connection');
  return (
    <section className="spotify-connect" aria-label="Connexion Spotify">
      {connection.knownAccount ? (
        <>
          <p className="eyebrow">Session Spotify</p>
          <h2>Compte déjà connu — ravive la connexion</h2>
          <p>
            Le dictionnaire ({connection.likes} likes) est bien conservé. Clique sur connecter pour reprendre la session — souvent sans
            re-login Spotify.
          </p>
        </>
      ) : (
        <FirstSteps />
      )}
      <ProfileForm />
      <button
        type="button"
        className="btn-primary spotify-btn"
        disabled={busy !== null || !validClientId}
        title="Reprend la session Spotify (refresh) ou ouvre le navigateur si besoin"
        onClick={() => void connection.connect()}
      >
        {connection.mainLabel}
      </button>
    </section>
  );
}

function FirstSteps() {
  return (
    <>
      <p className="eyebrow">Étape 1 — connexion</p>
      <h2>Tes likes Spotify deviennent un dictionnaire</h2>
      <p>
        Chaque compte Spotify (Perso, DJ…) a sa propre connexion et son propre dictionnaire — le tout reste dans <em>ton</em> profil
        utilisateur. Cherche partout avec Ctrl+K.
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
          Colle le Client ID ci-dessous, clique sur connecter, autorise dans le navigateur — l’import des likes démarre ensuite tout
          seul
        </li>
      </ol>
    </>
  );
}

function ProfileForm() {
  const { busy } = useScreenPart('status');
  const editor = useScreenPart('editor');
  return (
    <div className="spotify-form">
      <SelectField
        label="Profils sauvegardés"
        value={editor.selectedProfileId}
        disabled={busy !== null}
        onChange={(e) => editor.chooseSaved(e.target.value)}
      >
        <option value="">Nouveau / libre</option>
        {editor.profiles.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name} · {shortClientId(p.clientId)}
          </option>
        ))}
      </SelectField>
      <Field
        label="Nom du profil"
        value={editor.profileName}
        placeholder="Ex. Perso, DJ, Colloc…"
        onChange={(e) => editor.typeProfileName(e.target.value)}
      />
      <Field
        label="Client ID"
        className="spotify-form-wide spotify-client-id"
        value={editor.clientId}
        placeholder={'x'.repeat(32)}
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => editor.typeClientId(e.target.value)}
      />
      <div className="spotify-form-actions">
        <button
          type="button"
          className="btn-ghost btn-sm"
          disabled={!editor.validClientId || busy !== null}
          title="Enregistre ce Client ID sous un nom (Perso, DJ…) pour le retrouver plus tard"
          onClick={editor.save}
        >
          Enregistrer ce profil
        </button>
        <button
          type="button"
          className="btn-danger btn-sm"
          disabled={!editor.selectedProfileId || busy !== null}
          title="Supprime ce profil de Tunegrove (pas ton compte Spotify)"
          onClick={editor.remove}
        >
          Supprimer ce profil
        </button>
      </div>
    </div>
  );
}

function JobProgress() {
  const { mode, progress, percent, startedAt } = useScreenPart('job');
  return <SpotifyProgress mode={mode} progress={progress} percent={percent} startedAt={startedAt} />;
}

function PictureOffer() {
  const { status } = useScreenPart('status');
  const { selectedProfile } = useScreenPart('editor');
  const { user, avatarOffer, answer } = useScreenPart('avatar');
  if (!avatarOffer || !user || !status) return null;
  return (
    <section className="spotify-offer" aria-label="Photo Spotify">
      <SpotifyAvatar name={status.knowledge.displayName || selectedProfile?.name || ''} pictureUrl={avatarOffer} size={52} />
      <div className="spotify-offer-text">
        <h2>Utiliser ta photo Spotify ?</h2>
        <p>Elle remplacera ton monogramme dans le rail et sur ton profil Tunegrove.</p>
        <div className="spotify-offer-actions">
          <button type="button" className="btn-primary btn-sm" onClick={() => void answer(true)}>
            Oui, l’utiliser
          </button>
          <button type="button" className="btn-ghost btn-sm" onClick={() => void answer(false)}>
            Plus tard
          </button>
        </div>
      </div>
    </section>
  );
}

function GenreFolders() {
  const folders = useScreenPart('folders');
  const { selectedGroup } = folders;
  if (folders.groups.length === 0) return null;
  return (
    <div className="spotify-groups">
      <div className="panel">
        <input
          className="field"
          value={folders.groupFilter}
          placeholder="Filtrer un genre…"
          aria-label="Filtrer un genre"
          onChange={(e) => folders.setGroupFilter(e.target.value)}
        />
        <VirtualList
          items={folders.filteredGroups}
          rowHeight={72}
          threshold={24}
          itemKey={(g) => g.folder}
          renderItem={(g: KnowledgeGroup) => (
            <button
              type="button"
              className={g.folder === selectedGroup?.folder ? 'spotify-group-row is-active' : 'spotify-group-row'}
              aria-pressed={g.folder === selectedGroup?.folder}
              onClick={() => folders.selectGroup(g.folder)}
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
  );
}

function Identity() {
  const status = useScreenPart('status').status!;
  const profile = useScreenPart('editor').selectedProfile;
  const avatar = profile?.avatarUrl || status.avatarUrl;
  const syncedAt = status.knowledge.syncedAt;
  return (
    <p className="spotify-identity">
      <SpotifyAvatar name={status.knowledge.displayName || profile?.name || ''} pictureUrl={avatar} size={32} />
      <span>
        {profile ? `${profile.name} · ` : ''}
        {status.knowledge.displayName || 'Compte Spotify'}
        {syncedAt ? ` · dernière mise à jour ${formatSyncedAt(syncedAt)}` : ' · pas encore importé'}
      </span>
    </p>
  );
}

function Summary({ active }: { active: boolean }) {
  const k = useScreenPart('status').status!.knowledge;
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
        <SpinRim />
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
          <SpinRim />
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
