import type { ViewId } from '../../lib/shell';
import { AppIcons, CyberFloor, HomeSkeleton, PushEqualizer, SpinRim, TiltCard, Typewriter, useDelayedSkeleton } from '../../widgets';

const tickerLine = 'SCAN · TAGS ID3 · GENRE GRAPH · OLED BLACK · TRI AUTO 85% · ITUNES · DEEZER · MUSICBRAINZ · TRIAGE LIVE · COPY / MOVE · TUNEGROVE ·';

const lead =
  'Classe ta musique par genre : likes Spotify ou dossiers sur ton PC. Tu choisis, Tunegrove propose un plan, et rien n’est écrit sur le disque sans ton accord.';

export function HomeScreen({ go }: { go: (view: ViewId) => void }) {
  const loading = useDelayedSkeleton(160);
  if (loading) return <HomeSkeleton />;
  return (
    <div className="home">
      <div className="home-stage">
        <div className="ticker home-ticker" aria-hidden="true">
          <div className="ticker-track">
            <span className="ticker-line">{tickerLine}</span>
            <span className="ticker-line">{tickerLine}</span>
          </div>
        </div>
        <header className="home-head">
          <div className="eyebrow">Système de triage audio</div>
          <h1 className="home-title glitch-title" data-text="Tunegrove">
            Tune<span className="home-title-hl">grove</span>
          </h1>
          <Typewriter className="home-lead" text={lead} />
        </header>
        <PushEqualizer className="home-eq" bars={24} />
        <CyberFloor />
      </div>
      <div className="modules" role="group" aria-label="Modules">
        <TiltCard className="module-card is-spotify spin-border spin-border-mid" onClick={() => go('spotify')}>
          <SpinRim drawn />
          <span className="module-icon">
            <AppIcons.spotify />
          </span>
          <span className="module-title">Spotify</span>
          <span className="module-text">
            Connecte ton compte, importe tes titres likés, et construis un dictionnaire d’artistes → genres. Ensuite, tes MP3 locaux en profitent
            automatiquement.
          </span>
          <span className="module-cta">
            Commencer avec Spotify <AppIcons.arrow />
          </span>
        </TiltCard>
        <TiltCard className="module-card is-local spin-border spin-border-mid" onClick={() => go('local')}>
          <SpinRim drawn />
          <span className="module-icon">
            <AppIcons.folder />
          </span>
          <span className="module-title">Fichiers sur mon PC</span>
          <span className="module-text">
            Choisis un dossier de musique. Tunegrove lit les infos des titres, propose des dossiers par genre, puis copie ou déplace seulement quand tu
            cliques sur confirmer.
          </span>
          <span className="module-cta">
            Analyser mon dossier <AppIcons.arrow />
          </span>
        </TiltCard>
      </div>
    </div>
  );
}
