// The account screen as a person sees it: the identity, then the blocks "Cloud", "Verrou local"
// and "Presets de réglages". Each piece reads the part of the screen it shows (`useScreenPart`).
import type { CSSProperties } from 'react';
import { formatSyncDate, healthText } from '../../lib/account';
import { Field, LiveAvatar } from '../../widgets';
import { AccountScreenProvider, useScreenPart } from './AccountScreenContext';
import { cloudBaseUrl, providerLink } from './cloudApi';

export function AccountScreen({ color }: { color: string }) {
  return (
    <AccountScreenProvider>
      <AccountPage color={color} />
    </AccountScreenProvider>
  );
}

function AccountPage({ color }: { color: string }) {
  const user = useScreenPart('user');
  if (!user) return null;
  const blockStyle = { '--user-color': color } as CSSProperties;
  return (
    <div className="account">
      <header className="stage-top">
        <div className="eyebrow">Compte Tunegrove</div>
        <h1 className="stage-title">Identité & cloud</h1>
        <p className="stage-lede">Profil local sécurisé, connexion cloud optionnelle, et presets de réglages d’interface.</p>
      </header>
      <div className="account-identity">
        <LiveAvatar name={user.name} color={user.color} size="xl" pictureUrl={user.avatarUrl} />
        <div>
          <strong>{user.name}</strong>
          <div>Profil local actif</div>
        </div>
      </div>
      <div className="account-grid">
        <section className="account-block" style={blockStyle}>
          <CloudBlock />
        </section>
        <section className="account-block" style={blockStyle}>
          <LockBlock />
        </section>
        <section className="account-block" style={blockStyle}>
          <PresetBlock />
        </section>
      </div>
    </div>
  );
}

function CloudBlock() {
  const health = useScreenPart('health');
  const { linked } = useScreenPart('cloud');
  return (
    <>
      <h2 className="account-block-title">Cloud</h2>
      <p className={`account-health${health === 'online' ? ' is-online' : health === 'offline' ? ' is-offline' : ''}`}>
        API {healthText(health)} · {cloudBaseUrl()}
      </p>
      {linked ? <LinkedCloud /> : <CloudForm />}
    </>
  );
}

function LinkedCloud() {
  const busy = useScreenPart('busy');
  const { link, syncNow, signOut } = useScreenPart('cloud');
  return (
    <>
      <p>Connecté en tant que {link?.email || 'compte'}</p>
      <p>{link?.lastSyncAt ? `Dernière sync knowledge : ${formatSyncDate(link.lastSyncAt)}` : 'Knowledge cloud pas encore synchronisée.'}</p>
      <button type="button" className="btn-primary btn-sm" disabled={busy} onClick={() => void syncNow()}>
        Sync knowledge
      </button>
      <button type="button" className="btn-ghost btn-sm" disabled={busy} onClick={() => void signOut()}>
        Déconnecter le cloud
      </button>
    </>
  );
}

function CloudForm() {
  const busy = useScreenPart('busy');
  const form = useScreenPart('form');
  return (
    <form className="account-form" onSubmit={form.submit}>
      <div className="account-tabs" role="tablist">
        <button type="button" role="tab" className="account-tab" aria-selected={form.mode === 'login'} onClick={() => form.setMode('login')}>
          Connexion
        </button>
        <button
          type="button"
          role="tab"
          className="account-tab"
          aria-selected={form.mode === 'register'}
          onClick={() => form.setMode('register')}
        >
          Créer un compte
        </button>
      </div>
      <Field label="URL API" placeholder="http://127.0.0.1:8787" value={form.apiUrl} onChange={(e) => form.setApiUrl(e.target.value)} />
      <Field label="Email" type="email" required value={form.email} onChange={(e) => form.setEmail(e.target.value)} />
      <Field
        label="Mot de passe"
        type="password"
        required
        minLength={8}
        value={form.password}
        onChange={(e) => form.setPassword(e.target.value)}
      />
      <button type="submit" className="btn-primary" disabled={busy}>
        {form.mode === 'register' ? 'Créer & lier' : 'Se connecter'}
      </button>
      <div className="account-providers">
        <a className="btn-ghost btn-sm" href={providerLink('google')} target="_blank" rel="noreferrer">
          Google
        </a>
        <a className="btn-ghost btn-sm" href={providerLink('discord')} target="_blank" rel="noreferrer">
          Discord
        </a>
      </div>
    </form>
  );
}

function LockBlock() {
  const busy = useScreenPart('busy');
  const lock = useScreenPart('lock');
  return (
    <>
      <h2 className="account-block-title">Verrou local</h2>
      <p>{lock.hasPassword ? 'PIN / mot de passe actif (Argon2id).' : 'Optionnel — protège ce profil sur la machine.'}</p>
      <form className="account-form" onSubmit={lock.setLock}>
        {lock.hasPassword && (
          <Field
            label="Actuel"
            type="password"
            autoComplete="current-password"
            value={lock.currentPin}
            onChange={(e) => lock.setCurrentPin(e.target.value)}
          />
        )}
        <Field
          label={lock.hasPassword ? 'Nouveau' : 'PIN / mot de passe'}
          type="password"
          autoComplete="new-password"
          minLength={6}
          value={lock.newPin}
          onChange={(e) => lock.setNewPin(e.target.value)}
        />
        <button type="submit" className="btn-primary btn-sm" disabled={busy || !lock.newPinLongEnough}>
          {lock.hasPassword ? 'Mettre à jour' : 'Activer'}
        </button>
        {lock.hasPassword && (
          <button type="button" className="btn-ghost btn-sm" disabled={busy || !lock.currentPin} onClick={() => void lock.clearLock()}>
            Retirer le verrou
          </button>
        )}
      </form>
    </>
  );
}

function PresetBlock() {
  const busy = useScreenPart('busy');
  const shelf = useScreenPart('shelf');
  return (
    <>
      <h2 className="account-block-title">Presets de réglages</h2>
      <button type="button" className="btn-primary btn-sm" disabled={busy} onClick={() => void shelf.saveMine()}>
        Sauver mes réglages
      </button>
      <p>Snapshot des préférences d’interface (effets, volume, sons…). Applique un preset pour retrouver exactement la même config.</p>
      {shelf.presets.length === 0 && shelf.favorites.length === 0 ? (
        <p>Aucun preset pour l’instant — clique « Sauver mes réglages ».</p>
      ) : (
        <ul className="account-rows">
          {shelf.presets.map((p) => (
            <li key={p.id} className="account-row">
              <span className="account-row-kind">preset</span>
              <span>{String(p.name ?? '')}</span>
              <span className="account-row-actions">
                <button type="button" className="btn-ghost btn-sm" onClick={() => shelf.apply(p)}>
                  Appliquer
                </button>
                <button type="button" className="btn-ghost btn-sm" onClick={() => void shelf.removePreset(p)}>
                  Retirer
                </button>
              </span>
            </li>
          ))}
          {shelf.favorites.map((f) => (
            <li key={f.id} className="account-row">
              <span className="account-row-kind">{String(f.kind ?? '')}</span>
              <span>{String(f.title ?? '')}</span>
              <span className="account-row-actions">
                <button type="button" className="btn-ghost btn-sm" onClick={() => void shelf.removeFavorite(f)}>
                  Retirer
                </button>
              </span>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
