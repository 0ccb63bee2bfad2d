import { type CSSProperties, useEffect, useState } from 'react';
import { localAuthStatus, localAuthVerify } from '../../api';
import { errorText } from '../../core/errors';
import { userPalette } from '../../lib/users';
import { listAnalyses } from '../../stores/analysisHistory';
import { importsOf } from '../../stores/importHistory';
import { useUserSession } from '../../stores/session';
import { profilesByRecency } from '../../stores/spotifyProfiles';
import { AuraAvatar, Field, MagneticField, OrbitCanvas, ProfileSkeleton, useDelayedSkeleton } from '../../widgets';
import { useFx } from '../../widgets/fx';
import { deleteLead, PinForm } from '../gate';

const longDate = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'long', year: 'numeric' });
const shortDate = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
const orbitLabels = ['YOU', 'TAGS', 'LIKES', 'MP3', 'GENRE', 'SYNC', 'TUNE', 'GROVE'];

export function ProfileScreen({ onLeave }: { onLeave: () => void }) {
  const session = useUserSession();
  const fx = useFx();
  const user = session.user;
  const [pseudo, setPseudo] = useState(user?.name ?? '');
  const [confirming, setConfirming] = useState(false);
  const [askPin, setAskPin] = useState(false);
  const loading = useDelayedSkeleton(200);
  useEffect(() => setPseudo(user?.name ?? ''), [user?.name]);
  if (!user) return null;
  if (loading) return <ProfileSkeleton />;

  const photos: Array<{ url: string; label: string }> = [];
  for (const p of profilesByRecency())
    if (p.avatarUrl && !photos.some((x) => x.url === p.avatarUrl)) photos.push({ url: p.avatarUrl, label: p.displayName || p.name || 'Spotify' });

  const savePseudo = async () => {
    const name = pseudo.trim();
    if (name.length < 2) {
      fx.toast({ kind: 'warn', title: 'Pseudo trop court', body: 'Au moins 2 caractères.' });
      return;
    }
    await session.rename(user.id, name);
    fx.toast({ kind: 'ok', title: 'Pseudo mis à jour', body: `Tu es maintenant « ${name} ».` });
  };

  const recolor = async (color: string) => {
    await session.recolor(user.id, color);
    fx.toast({ kind: 'hint', title: 'Couleur changée', body: 'Ton avatar suit la nouvelle teinte.' });
  };

  const setAvatar = async (url: string | null) => {
    await session.setAvatar(user.id, url);
    fx.toast(
      url
        ? { kind: 'ok', title: 'Photo de profil', body: 'Ta PP Spotify est maintenant ton avatar Tunegrove.' }
        : { kind: 'ok', title: 'Monogramme', body: 'Retour à l’avatar couleur + initiales.' },
    );
  };

  // A refusal (a lock that ran out meanwhile, the store) keeps the profile and says why.
  const removeNow = async () => {
    try {
      await session.remove(user.id);
    } catch (error) {
      fx.toast({ kind: 'warn', title: 'Suppression refusée', body: errorText(error) });
      return;
    }
    fx.toast({ kind: 'warn', title: 'Profil retiré', body: 'Ses données locales scopées ont été effacées.' });
    onLeave();
  };

  // A protected profile is deleted only after its unlock: the core requires it.
  const confirmDelete = async () => {
    const locked = await localAuthStatus(user.id).then((s) => s.hasPassword, () => false);
    if (locked) {
      setAskPin(true);
      return;
    }
    await removeNow();
  };

  // A refusal (the wait after wrong PINs) goes to the form, which says it.
  const verifyPin = async (text: string): Promise<boolean> => {
    const ok = await localAuthVerify(user.id, text);
    if (!ok) return false;
    setAskPin(false);
    setConfirming(false);
    await removeNow();
    return true;
  };

  const others = Math.max(0, session.users.length - 1);
  return (
    <div className="profile">
      <header className="stage-top">
        <div className="eyebrow">Profil Tunegrove</div>
        <h1 className="stage-title">Hey, {user.name}</h1>
        <p className="stage-lede">
          Ton espace local : pseudo, couleur, photo, et un petit terrain de jeu. Rien n’est synchronisé dans le cloud — tout reste sur cette machine.
        </p>
      </header>
      <div className="profile-hero">
        <AuraAvatar name={user.name} color={user.color} size={240} pictureUrl={user.avatarUrl} />
        <div>
          <div className="profile-kicker">Identité locale</div>
          <div className="profile-name">{user.name}</div>
          <div className="profile-dates">
            Créé le {longDate.format(new Date(user.createdAt))} · dernière session {shortDate.format(new Date(user.lastUsedAt))}
          </div>
        </div>
      </div>
      <div className="profile-grid">
        <div className="profile-card">
          <div className="profile-card-title">Pseudo</div>
          <p>Change ton nom d’affichage dans le rail et la gate.</p>
          <form
            className="profile-pseudo-form"
            onSubmit={(e) => {
              e.preventDefault();
              void savePseudo();
            }}
          >
            <Field label="Ton pseudo" maxLength={24} value={pseudo} onChange={(e) => setPseudo(e.target.value)} />
            <button type="submit" className="btn-primary btn-sm">
              Enregistrer
            </button>
          </form>
        </div>
        <div className="profile-card">
          <div className="profile-card-title">Photo de profil</div>
          <p>{photos.length ? 'Choisis une PP Spotify, ou reviens au monogramme.' : 'Connecte Spotify pour proposer ta photo de profil.'}</p>
          {photos.length > 0 && (
            <div className="profile-photos">
              <button
                type="button"
                className={`profile-photo${!user.avatarUrl ? ' is-active' : ''}`}
                title="Monogramme"
                aria-label="Utiliser le monogramme"
                onClick={() => void setAvatar(null)}
              >
                {user.name.slice(0, 1).toUpperCase()}
              </button>
              {photos.map((p) => (
                <button
                  key={p.url}
                  type="button"
                  className={`profile-photo${user.avatarUrl === p.url ? ' is-active' : ''}`}
                  title={p.label}
                  aria-label={`Utiliser la photo de ${p.label}`}
                  onClick={() => void setAvatar(p.url)}
                >
                  <img src={p.url} alt="" />
                </button>
              ))}
            </div>
          )}
        </div>
        <div className="profile-card">
          <div className="profile-card-title">Couleur</div>
          <p>Approche le curseur — les pastilles se collent à toi.</p>
          <MagneticField strength={34} radius={120}>
            {userPalette.map((c) => (
              <button
                key={c}
                type="button"
                className={`mag-node${c.toLowerCase() === user.color.toLowerCase() ? ' is-active' : ''}`}
                style={{ '--node-color': c } as CSSProperties}
                aria-label={`Couleur ${c}`}
                onClick={() => void recolor(c)}
              />
            ))}
          </MagneticField>
        </div>
        <div className="profile-card">
          <div className="profile-card-title">Sur cette machine</div>
          <div className="profile-stats">
            {(
              [
                ['Analyses locales', listAnalyses().length],
                ['Imports Spotify', importsOf().length],
                ['Profils Spotify', profilesByRecency().length],
                ['Autres utilisateurs', others],
              ] as const
            ).map(([label, value]) => (
              <div key={label}>
                <div className="profile-stat-value">{value}</div>
                <div className="profile-stat-label">{label}</div>
              </div>
            ))}
          </div>
        </div>
        <div className="profile-card profile-card-wide">
          <div className="profile-card-title">Terrain orbital</div>
          <p>Fling les nœuds — gravité + collisions soft (style 2026).</p>
          <OrbitCanvas labels={orbitLabels} height={200} />
        </div>
      </div>
      <div className="profile-foot">
        <button type="button" className="btn-ghost" onClick={onLeave}>
          Changer d’utilisateur
        </button>
        <button type="button" className="btn-danger" onClick={() => (confirming ? void confirmDelete() : setConfirming(true))}>
          {confirming ? 'Confirmer la suppression' : 'Supprimer ce profil'}
        </button>
        {confirming && (
          <button
            type="button"
            className="btn-ghost"
            onClick={() => {
              setConfirming(false);
              setAskPin(false);
            }}
          >
            Annuler
          </button>
        )}
      </div>
      {askPin && (
        <div className="profile-delete-pin">
          <PinForm name={user.name} verify={verifyPin} submitClass="btn-danger" lead={deleteLead(user.name)} />
        </div>
      )}
    </div>
  );
}
