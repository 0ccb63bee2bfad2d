import { isDesktop } from '../core/bridge';
import { startTransition, useCallback, useEffect, useRef, useState } from 'react';
import { DictionaryScreen } from '../features/dictionary';
import { AccountScreen } from '../features/account';
import { ProfileGate } from '../features/gate';
import { HomeScreen } from '../features/home';
import { LocalScreen } from '../features/local';
import { LocalHistoryScreen, setOpenLocalHandler } from '../features/local-history';
import { ProfileScreen } from '../features/profile';
import { SettingsSheet } from '../features/settings';
import { SpotifyScreen } from '../features/spotify';
import { SpotifyHistoryScreen } from '../features/spotify-history';
import { isLocalView, isSpotifyView, navigationToast, type ViewId } from '../lib/shell';
import { listAnalyses } from '../stores/analysisHistory';
import { importsOf } from '../stores/importHistory';
import { listJobs } from '../stores/jobs';
import { useUserSession } from '../stores/session';
import { listSpotifyProfiles } from '../stores/spotifyProfiles';
import { paintsWithoutGpu, useGateBackdrop } from '../software-paint';
import { useAfterFirstPaint } from '../widgets';
import { useFx } from '../widgets/fx';
import { Rail } from './Rail';
import { SearchPalette } from './SearchPalette';

/** Ctrl+K or Cmd+K, in place of the browser's own action. */
function useCtrlK(open: () => void) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() === 'k' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        open();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
}

/** A screen kept mounted once visited: hidden and inert while another view shows. */
function Kept({ shown, children }: { shown: boolean; children: React.ReactNode }) {
  return (
    <section className={`stage-screen${shown ? '' : ' is-hidden'}`} hidden={!shown} inert={!shown}>
      {children}
    </section>
  );
}

function StageGhost() {
  // Drawn blurred, the copy took about half of the gate's first frame without a GPU: it shows on
  // the frame after, as the gate's glows join. There, it is painted once into a picture, blurred,
  // instead of being blurred again each time something moves over it.
  const shown = useAfterFirstPaint();
  const [withoutGpu] = useState(paintsWithoutGpu);
  const copy = useRef<HTMLDivElement>(null);
  const picture = useRef<HTMLCanvasElement>(null);
  const drawn = useGateBackdrop(copy, picture, shown && withoutGpu);
  return (
    <>
      {withoutGpu && <canvas ref={picture} className={`stage-ghost-picture${drawn ? ' is-drawn' : ''}`} aria-hidden="true" />}
      <div ref={copy} className={`stage-ghost${shown ? ' is-shown' : ''}${drawn ? ' has-picture' : ''}`} aria-hidden="true" inert>
        <div className="home-head">
          <div className="eyebrow">Système de triage audio</div>
          <h1 className="home-title">
            Tune<span className="home-title-hl">grove</span>
          </h1>
          <p className="home-lead">La scène est déjà là — il ne manque que toi.</p>
        </div>
        <div className="modules">
          <div className="module-card is-spotify is-inert">
            <div className="module-title">Spotify</div>
            <div className="module-text">Tes likes deviennent un dictionnaire de genres.</div>
          </div>
          <div className="module-card is-local is-inert">
            <div className="module-title">Fichiers</div>
            <div className="module-text">Analyse et classe ta musique locale.</div>
          </div>
        </div>
      </div>
    </>
  );
}

export function AppShell() {
  const session = useUserSession();
  const fx = useFx();
  const user = session.user;
  const [view, setView] = useState<ViewId>('home');
  const [visitedLocal, setVisitedLocal] = useState(false);
  const [visitedSpotify, setVisitedSpotify] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [waking, setWaking] = useState(false);
  const [railNudge, setRailNudge] = useState(0);
  const live = useRef({ view, user });
  live.current = { view, user };

  const nudge = useCallback(() => setRailNudge((n) => n + 1), []);

  const navigate = useCallback(
    (target: ViewId) => {
      const { view: from, user: entered } = live.current;
      if (!entered) {
        nudge();
        fx.toast({ kind: 'hint', title: 'D’abord ton profil', body: 'Choisis qui tu es au centre — la barre s’allumera ensuite.' });
        return;
      }
      if (from === target) return;
      live.current = { ...live.current, view: target };
      startTransition(() => {
        setView(target);
        if (isLocalView(target)) setVisitedLocal(true);
        if (isSpotifyView(target)) setVisitedSpotify(true);
      });
      queueMicrotask(() => {
        fx.flash();
        const counts = { analyses: listAnalyses().length, profiles: listSpotifyProfiles().length, snapshots: importsOf().length };
        fx.toast(navigationToast(from, target, listJobs(), counts));
      });
    },
    [fx, nudge],
  );

  // A card reopened in the local history lands on "Mes fichiers".
  useEffect(() => setOpenLocalHandler(() => navigate('local')), [navigate]);

  const openPalette = useCallback(() => (live.current.user ? setPaletteOpen(true) : nudge()), [nudge]);
  const openSettings = useCallback(() => (live.current.user ? setSettingsOpen(true) : nudge()), [nudge]);
  useCtrlK(openPalette);

  const unlocked = useCallback(() => {
    setWaking(false);
    setView('home');
    fx.flash();
    fx.toast({ kind: 'ok', title: 'C’est parti', body: 'Navigation allumée — ton espace t’attend.' });
  }, [fx]);

  const leave = useCallback(() => {
    setView('home');
    setSettingsOpen(false);
    setPaletteOpen(false);
    session.leave();
  }, [session]);

  useEffect(() => {
    if (!user) setWaking(false);
  }, [user]);

  const sessionState = user ? 'open' : waking ? 'waking' : 'locked';
  const shown = user ? view : 'gate';
  // A kept screen is told when it is hidden, so it stops drawing what nobody sees.
  const localShown = !!user && view === 'local';
  const spotifyShown = !!user && view === 'spotify';
  return (
    <div className="app-frame" data-view={shown} data-session={sessionState} data-shell={isDesktop ? 'desktop' : 'browser'}>
      <div className="fx-bg" aria-hidden="true">
        <i className="fx-bg-orb is-gold" />
        <i className="fx-bg-orb is-mint" />
        <i className="fx-bg-orb is-blue" />
        <i className="fx-bg-scan" />
      </div>
      <Rail
        user={user}
        view={shown}
        nudged={railNudge > 0}
        onNudgeEnd={() => setRailNudge(0)}
        navigate={navigate}
        openPalette={openPalette}
        openSettings={openSettings}
      />
      <main className="stage">
        {!user ? (
          <>
            <StageGhost />
            <ProfileGate onUnlockStart={() => setWaking(true)} onUnlocked={unlocked} onUnlockFailed={() => setWaking(false)} />
          </>
        ) : view === 'local' || view === 'spotify' ? null : (
          <section className="stage-screen" key={view}>
            {view === 'home' ? (
              <HomeScreen go={navigate} />
            ) : view === 'localHistory' ? (
              <LocalHistoryScreen />
            ) : view === 'spotifyHistory' ? (
              <SpotifyHistoryScreen onOpenSpotify={() => navigate('spotify')} />
            ) : view === 'knowledge' ? (
              <DictionaryScreen onOpenSpotify={() => navigate('spotify')} />
            ) : view === 'profile' ? (
              <ProfileScreen onLeave={leave} />
            ) : (
              <AccountScreen color={user.color} />
            )}
          </section>
        )}
        {visitedLocal && (
          <Kept shown={localShown}>
            <LocalScreen live={localShown} />
          </Kept>
        )}
        {visitedSpotify && (
          <Kept shown={spotifyShown}>
            <SpotifyScreen live={spotifyShown} />
          </Kept>
        )}
      </main>
      {user && <SettingsSheet open={settingsOpen} close={() => setSettingsOpen(false)} />}
      {user && <SearchPalette open={paletteOpen} close={() => setPaletteOpen(false)} navigate={navigate} />}
    </div>
  );
}
