import { type CSSProperties, type FormEvent, useCallback, useEffect, useRef, useState } from 'react';
import {
  clearCloudLink,
  deleteAccountPreset,
  deleteFavorite,
  fetchCloudLink,
  listAccountPresets,
  listFavorites,
  localAuthClearPassword,
  localAuthSetPassword,
  localAuthStatus,
  storeCloudLink,
  upsertAccountPreset,
} from '../../api';
import { errorText } from '../../core/errors';
import { formatSyncDate, presetName, syncToastBody } from '../../lib/account';
import { underscoreId } from '../../lib/ids';
import type { DbAccountPreset, DbCloudLink, DbFavorite } from '../../lib/records';
import { syncKnowledgeCloud } from '../../stores/knowledgeCache';
import { defaultPrefs, type Prefs, usePrefs } from '../../stores/prefs';
import { useUserSession } from '../../stores/session';
import { Field, LiveAvatar } from '../../widgets';
import { useFx } from '../../widgets/fx';
import { cloudBaseUrl, cloudHealth, cloudLogin, cloudLogout, cloudRegister, providerLink, setCloudBaseUrl } from './cloudApi';

/** Builds a preset and stores it; the core keeps the first creation time of an existing one. */
export function savePreset(userId: string, name: string, prefs: Prefs): Promise<DbAccountPreset> {
  const now = Date.now();
  return upsertAccountPreset({ id: underscoreId('preset', now), userId, name, prefs: { ...prefs }, createdAt: now, updatedAt: now });
}

const expiry = (value: unknown): number | null =>
  typeof value === 'number' ? value : typeof value === 'string' && !Number.isNaN(Date.parse(value)) ? Date.parse(value) : null;

type Health = 'unknown' | 'online' | 'offline';

export function AccountScreen({ color }: { color: string }) {
  const { user } = useUserSession();
  const { prefs, replace } = usePrefs();
  const fx = useFx();
  const userId = user?.id ?? '';
  const [link, setLink] = useState<DbCloudLink | null>(null);
  const [favorites, setFavorites] = useState<DbFavorite[]>([]);
  const [presets, setPresets] = useState<DbAccountPreset[]>([]);
  const [hasPassword, setHasPassword] = useState(false);
  const [apiUrl, setApiUrl] = useState(cloudBaseUrl);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [newPin, setNewPin] = useState('');
  const [currentPin, setCurrentPin] = useState('');
  const [busy, setBusy] = useState(false);
  const [health, setHealth] = useState<Health>('unknown');
  const [mode, setMode] = useState<'login' | 'register'>('login');
  const healthCheck = useRef(0);

  const reload = useCallback(async () => {
    if (!userId) return;
    const [l, f, p, auth] = await Promise.all([
      fetchCloudLink(userId).catch(() => null),
      listFavorites(userId).catch(() => []),
      listAccountPresets(userId).catch(() => []),
      localAuthStatus(userId).catch(() => null),
    ]);
    setLink(l);
    setFavorites(f);
    setPresets(p);
    if (auth) setHasPassword(auth.hasPassword);
    if (l?.apiBaseUrl) {
      setCloudBaseUrl(l.apiBaseUrl);
      setApiUrl(cloudBaseUrl());
    }
  }, [userId]);

  useEffect(() => {
    void reload();
  }, [reload]);

  useEffect(() => {
    const check = ++healthCheck.current;
    cloudHealth().then(
      () => check === healthCheck.current && setHealth('online'),
      () => check === healthCheck.current && setHealth('offline'),
    );
  }, [apiUrl]);

  const run = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  const submitCloud = (e: FormEvent) => {
    e.preventDefault();
    void run(async () => {
      try {
        setCloudBaseUrl(apiUrl);
        setApiUrl(cloudBaseUrl());
        const answer = mode === 'register' ? await cloudRegister(email.trim(), password) : await cloudLogin(email.trim(), password);
        if (!answer) throw new Error('error decoding response body');
        const stored = await storeCloudLink({
          userId,
          accountId: answer.accountId,
          email: answer.email,
          accessToken: answer.accessToken,
          refreshToken: answer.refreshToken,
          expiresAt: expiry(answer.expiresAt),
          apiBaseUrl: cloudBaseUrl(),
        });
        setLink(stored);
        setPassword('');
        fx.toast({ kind: 'ok', title: mode === 'register' ? 'Compte créé' : 'Connecté', body: answer.email });
        await reload();
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Cloud indisponible', body: errorText(error) });
      }
    });
  };

  const signOut = () =>
    run(async () => {
      // The page holds no token: the core revokes the stored session when it drops the link.
      await cloudLogout('').catch(() => {});
      try {
        await clearCloudLink(userId);
        setLink(null);
        fx.toast({ kind: 'ok', title: 'Déconnecté du cloud', body: 'Profil local intact.' });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Cloud indisponible', body: errorText(error) });
      }
    });

  const syncNow = () =>
    run(async () => {
      try {
        const result = await syncKnowledgeCloud(userId);
        await reload();
        fx.toast({ kind: 'ok', title: 'Knowledge synchronisée', body: syncToastBody(result.pushed, result.filled) });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Sync knowledge', body: errorText(error) });
      }
    });

  const setLock = (e: FormEvent) => {
    e.preventDefault();
    if (newPin.trim().length < 6) return;
    void run(async () => {
      try {
        const status = await localAuthSetPassword(userId, newPin, hasPassword ? currentPin : null);
        setHasPassword(status.hasPassword);
        setNewPin('');
        setCurrentPin('');
        fx.toast({ kind: 'ok', title: 'Verrou local activé', body: 'PIN / mot de passe enregistré (Argon2).' });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Impossible', body: errorText(error) });
      }
    });
  };

  const clearLock = () =>
    run(async () => {
      try {
        await localAuthClearPassword(userId, currentPin);
        setHasPassword(false);
        setCurrentPin('');
        fx.toast({ kind: 'ok', title: 'Verrou retiré', body: 'Profil sans PIN.' });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Mot de passe incorrect', body: errorText(error) });
      }
    });

  const saveMyPrefs = () =>
    run(async () => {
      try {
        await savePreset(userId, presetName(new Date()), prefs);
        await reload();
        fx.toast({ kind: 'ok', title: 'Preset sauvegardé', body: 'Tu pourras le réappliquer depuis cette liste.' });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Impossible', body: errorText(error) });
      }
    });

  const applyPreset = (preset: DbAccountPreset) => {
    const stored = preset.prefs && typeof preset.prefs === 'object' ? (preset.prefs as Record<string, unknown>) : {};
    replace({ ...defaultPrefs, ...stored });
    fx.toast({ kind: 'ok', title: 'Preset appliqué', body: String(preset.name ?? '') });
  };

  const removePreset = async (preset: DbAccountPreset) => {
    try {
      await deleteAccountPreset(preset.id);
      setPresets((list) => list.filter((p) => p.id !== preset.id));
      fx.toast({ kind: 'hint', title: 'Preset retiré', body: 'Les réglages actuels restent en place.' });
    } catch (error) {
      fx.toast({ kind: 'warn', title: 'Impossible', body: errorText(error) });
    }
  };

  const removeFavorite = async (favorite: DbFavorite) => {
    await deleteFavorite(favorite.id).catch(() => {});
    setFavorites((list) => list.filter((f) => f.id !== favorite.id));
  };

  if (!user) return null;
  const linked = !!link && (!!link.accountId || !!link.email);
  const healthText = health === 'online' ? 'en ligne' : health === 'offline' ? 'hors ligne' : '…';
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
          <h2 className="account-block-title">Cloud</h2>
          <p className={`account-health${health === 'online' ? ' is-online' : health === 'offline' ? ' is-offline' : ''}`}>
            API {healthText} · {cloudBaseUrl()}
          </p>
          {linked ? (
            <>
              <p>Connecté en tant que {link.email || 'compte'}</p>
              <p>
                {link.lastSyncAt
                  ? `Dernière sync knowledge : ${formatSyncDate(link.lastSyncAt)}`
                  : 'Knowledge cloud pas encore synchronisée.'}
              </p>
              <button type="button" className="btn-primary btn-sm" disabled={busy} onClick={() => void syncNow()}>
                Sync knowledge
              </button>
              <button type="button" className="btn-ghost btn-sm" disabled={busy} onClick={() => void signOut()}>
                Déconnecter le cloud
              </button>
            </>
          ) : (
            <form className="account-form" onSubmit={submitCloud}>
              <div className="account-tabs" role="tablist">
                <button type="button" role="tab" className="account-tab" aria-selected={mode === 'login'} onClick={() => setMode('login')}>
                  Connexion
                </button>
                <button type="button" role="tab" className="account-tab" aria-selected={mode === 'register'} onClick={() => setMode('register')}>
                  Créer un compte
                </button>
              </div>
              <Field label="URL API" placeholder="http://127.0.0.1:8787" value={apiUrl} onChange={(e) => setApiUrl(e.target.value)} />
              <Field label="Email" type="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
              <Field label="Mot de passe" type="password" required minLength={8} value={password} onChange={(e) => setPassword(e.target.value)} />
              <button type="submit" className="btn-primary" disabled={busy}>
                {mode === 'register' ? 'Créer & lier' : 'Se connecter'}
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
          )}
        </section>

        <section className="account-block" style={blockStyle}>
          <h2 className="account-block-title">Verrou local</h2>
          <p>{hasPassword ? 'PIN / mot de passe actif (Argon2id).' : 'Optionnel — protège ce profil sur la machine.'}</p>
          <form className="account-form" onSubmit={setLock}>
            {hasPassword && (
              <Field label="Actuel" type="password" autoComplete="current-password" value={currentPin} onChange={(e) => setCurrentPin(e.target.value)} />
            )}
            <Field
              label={hasPassword ? 'Nouveau' : 'PIN / mot de passe'}
              type="password"
              autoComplete="new-password"
              minLength={6}
              value={newPin}
              onChange={(e) => setNewPin(e.target.value)}
            />
            <button type="submit" className="btn-primary btn-sm" disabled={busy || newPin.trim().length < 6}>
              {hasPassword ? 'Mettre à jour' : 'Activer'}
            </button>
            {hasPassword && (
              <button type="button" className="btn-ghost btn-sm" disabled={busy || !currentPin} onClick={() => void clearLock()}>
                Retirer le verrou
              </button>
            )}
          </form>
        </section>

        <section className="account-block" style={blockStyle}>
          <h2 className="account-block-title">Presets de réglages</h2>
          <button type="button" className="btn-primary btn-sm" disabled={busy} onClick={() => void saveMyPrefs()}>
            Sauver mes réglages
          </button>
          <p>Snapshot des préférences d’interface (effets, volume, sons…). Applique un preset pour retrouver exactement la même config.</p>
          {presets.length === 0 && favorites.length === 0 ? (
            <p>Aucun preset pour l’instant — clique « Sauver mes réglages ».</p>
          ) : (
            <ul className="account-rows">
              {presets.map((p) => (
                <li key={p.id} className="account-row">
                  <span className="account-row-kind">preset</span>
                  <span>{String(p.name ?? '')}</span>
                  <span className="account-row-actions">
                    <button type="button" className="btn-ghost btn-sm" onClick={() => applyPreset(p)}>
                      Appliquer
                    </button>
                    <button type="button" className="btn-ghost btn-sm" onClick={() => void removePreset(p)}>
                      Retirer
                    </button>
                  </span>
                </li>
              ))}
              {favorites.map((f) => (
                <li key={f.id} className="account-row">
                  <span className="account-row-kind">{String(f.kind ?? '')}</span>
                  <span>{String(f.title ?? '')}</span>
                  <span className="account-row-actions">
                    <button type="button" className="btn-ghost btn-sm" onClick={() => void removeFavorite(f)}>
                      Retirer
                    </button>
                  </span>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}
