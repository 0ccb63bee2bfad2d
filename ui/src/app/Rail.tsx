import type { ReactNode } from 'react';
import type { ViewId } from '../lib/shell';
import type { DbUser } from '../lib/users';
import { AppIcons, LiveAvatar, PushEqualizer, SpinRim, Tooltip, useAfterFirstPaint } from '../widgets';
import { RailProfileStack } from '../features/spotify-history';
import { JobsDock } from './JobsDock';

interface RailButtonProps {
  view: ViewId;
  current: ViewId | 'gate';
  label: string;
  hint: string;
  icon: ReactNode;
  sub?: boolean;
  extra?: string;
  navigate: (view: ViewId) => void;
}

function RailButton({ view, current, label, hint, icon, sub, extra, navigate }: RailButtonProps) {
  const active = current === view;
  const className = ['rail-btn', sub ? 'is-sub' : '', extra ?? '', active ? 'is-active' : ''].filter(Boolean).join(' ');
  return (
    <button type="button" className={className} aria-label={hint} aria-current={active ? 'page' : undefined} onClick={() => navigate(view)}>
      {icon}
      <span>{label}</span>
      <Tooltip text={hint} />
    </button>
  );
}

interface Props {
  user: DbUser | null;
  view: ViewId | 'gate';
  nudged: boolean;
  onNudgeEnd: () => void;
  navigate: (view: ViewId) => void;
  openPalette: () => void;
  openSettings: () => void;
}

export function Rail({ user, view, nudged, onNudgeEnd, navigate, openPalette, openSettings }: Props) {
  const locked = !user;
  // The rim's light joins on the frame after the rail's first, as the gate's glows do: drawn under
  // the locked rail's grey filter it took about a quarter of the start's first frame.
  const rimJoined = useAfterFirstPaint();
  const common = { current: view, navigate };
  return (
    <nav
      className={`rail${nudged ? ' is-nudged' : ''}`}
      aria-hidden={locked || undefined}
      inert={locked}
      onAnimationEnd={(e) => e.animationName === 'rail-nudge' && onNudgeEnd()}
    >
      <i className="rail-scan" aria-hidden="true" />
      {rimJoined && <SpinRim className="rail-spin" />}
      <button type="button" className="rail-logo" aria-label="Tunegrove — accueil" onClick={() => navigate('home')}>
        {/* The light is a decoration behind the mark: the rail's effects switched off take it, never the letters. */}
        <i className="rail-logo-light" aria-hidden="true" />
        T<span className="rail-logo-second">G</span>
        <i className="brand-pulse" aria-hidden="true" />
      </button>
      <div className="rail-nav" role="navigation" aria-label="Navigation principale">
        <RailButton {...common} view="home" label="Accueil" hint="Retour à l’écran d’accueil" icon={<AppIcons.home />} />
        <div className="rail-group">
          <RailButton {...common} view="local" label="Mes fichiers" hint="Analyser et classer la musique sur ton PC" icon={<AppIcons.folder />} extra="is-local" />
          <RailButton
            {...common}
            view="localHistory"
            sub
            label="Hist. local"
            hint="Historique local — analyses de dossiers déjà faites, avec l’amélioration de détection"
            icon={<AppIcons.history />}
          />
        </div>
        <div className="rail-group">
          <RailButton {...common} view="spotify" label="Spotify" hint="Importer tes likes pour enrichir le dictionnaire de genres" icon={<AppIcons.spotify />} extra="is-spotify" />
          {user ? <RailProfileStack onOpenSpotify={() => navigate('spotify')} /> : null}
          <RailButton
            {...common}
            view="spotifyHistory"
            sub
            label="Hist. Spotify"
            hint="Historique Spotify — imports déjà réalisés, par profil"
            icon={<AppIcons.history />}
          />
        </div>
      </div>
      {user ? <JobsDock navigate={navigate} /> : null}
      <div className="rail-foot">
        {user ? (
          <button type="button" className="rail-user" aria-label={`Profil de ${user.name}`} onClick={() => navigate('profile')}>
            <LiveAvatar name={user.name} color={user.color} size="sm" pictureUrl={user.avatarUrl} interactive={false} />
            <span className="rail-user-name">{user.name}</span>
            <Tooltip text={`Profil Tunegrove de ${user.name} — avatar & session`} />
          </button>
        ) : (
          <div className="rail-user">
            <span className="rail-user-ghost" aria-hidden="true">
              ?
            </span>
            <span className="rail-user-name">Profil</span>
          </div>
        )}
        <button type="button" className="rail-btn" aria-label="Recherche globale (Ctrl+K)" onClick={openPalette}>
          <AppIcons.search />
          <span>Recherche</span>
          <Tooltip text="Recherche globale · Ctrl+K" />
        </button>
        <RailButton {...common} view="knowledge" label="Dictionnaire" hint="Artistes et genres du profil Spotify actif" icon={<AppIcons.dictionary />} />
        <RailButton {...common} view="account" label="Compte" hint="Login local, cloud et presets de réglages" icon={<AppIcons.account />} />
        <button type="button" className="rail-btn" aria-label="Sons, effets visuels et volume" onClick={openSettings}>
          <AppIcons.settings />
          <span>Réglages</span>
          <Tooltip text="Sons, effets visuels et volume" />
        </button>
        {/* Locked, it holds still behind the veil: its sway would draw the greyed rail again on every frame. */}
        <PushEqualizer className="rail-eq" bars={5} hint={false} active={!locked} label="Mini égaliseur du rail" />
      </div>
    </nav>
  );
}
