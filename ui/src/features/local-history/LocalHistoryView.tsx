import { useCallback, useEffect, useState } from 'react';
import { analysesChangedBus } from '../../core/buses';
import { onDbChanged } from '../../core/events';
import { plural } from '../../lib/french';
import type { AnalysisMeta } from '../../lib/histories';
import { folderName, formatDuration, formatRelativeTime, shortenPath } from '../../lib/localPlan';
import { displayPath } from '../../lib/paths';
import * as history from '../../stores/analysisHistory';
import { CyberBar, DetectionTimeline, HistoryCard, HistorySkeleton, OrbitCanvas, useDelayedSkeleton } from '../../widgets';
import { useFx } from '../../widgets/fx';

const topGenreChips = 8;

const BinIcon = () => (
  <svg className="app-icon" viewBox="0 0 24 24" width="1em" height="1em" fill="none" stroke="currentColor" strokeWidth="1.6" aria-hidden="true">
    <path d="M4.5 7h15M9.5 7V4.8h5V7M6.5 7l1 12.2h9L17.5 7M10.2 10.5v5.6M13.8 10.5v5.6" strokeLinecap="round" strokeLinejoin="round" />
  </svg>
);

type CardProps = {
  lib: AnalysisMeta;
  active: boolean;
  index: number;
  onOpen: () => void;
  onForget: () => void;
};

export function LocalHistoryCard({ lib, active, index, onOpen, onForget }: CardProps) {
  const percent = Math.max(0, Math.min(100, lib.sortedPercent));
  const genres = lib.topGenres ?? [];
  const figures: [string, string | number][] = [
    ['Titres', lib.fileCount],
    ['Genres', lib.folderCount],
    ['À trier', lib.unknownCount],
    ['Enrichis', lib.lookedUpCount],
    ['Illisibles', lib.unreadCount],
    ['Durée', formatDuration(lib.durationSecs)],
  ];
  const badges = [...(active ? ['Ouverte'] : []), lib.mode === 'move' ? 'Déplacer' : 'Copier', formatRelativeTime(lib.savedAt)];
  return (
    <HistoryCard
      label={folderName(lib.root)}
      name={folderName(lib.root)}
      sub={shortenPath(lib.root)}
      subTitle={displayPath(lib.root)}
      subMono
      badges={badges}
      gauge={
        <CyberBar
          value={percent}
          label="Tri auto"
          goal={percent >= 85 ? 'Objectif 85% atteint' : 'Objectif ≥ 85%'}
          ariaLabel={`Tri automatique ${percent} pour cent`}
          showGoalMark
          highAt={85}
          midAt={40}
        />
      }
      detail={lib.detectionLog.length ? <DetectionTimeline events={lib.detectionLog} collapsible={false} /> : null}
      figures={figures}
      note={lib.selectedFolder ? <span>Dossier ouvert : {displayPath(lib.selectedFolder)}</span> : null}
      open={{ label: 'Rouvrir cette analyse', title: 'Rouvre cette analyse dans Mes fichiers' }}
      forget={{
        label: (
          <>
            <BinIcon /> Retirer de la liste
          </>
        ),
        title: 'Retire cette analyse de l’historique. Tes fichiers audio restent intacts.',
      }}
      active={active}
      index={index}
      onOpen={onOpen}
      onForget={onForget}
    >
      {genres.length ? (
        <>
          <p className="history-genres-label">Top genres (aperçu — ne classe rien)</p>
          <div className="history-genres">
            {genres.slice(0, topGenreChips).map((g) => (
              <span key={g.folder} className="chip" title={`${g.genre} · ${g.count} titres`}>
                {displayPath(g.genre)} <span className="type-num">{g.count}</span>
              </span>
            ))}
            {genres.length > topGenreChips ? <span className="chip">+{genres.length - topGenreChips}</span> : null}
          </div>
        </>
      ) : null}
    </HistoryCard>
  );
}

export function LocalHistoryView({ onOpenLocal }: { onOpenLocal: () => void }) {
  const fx = useFx();
  const skeleton = useDelayedSkeleton(180);
  const [analyses, setAnalyses] = useState<AnalysisMeta[]>(history.listAnalyses);
  const [activeId, setActiveId] = useState<string | null>(() => history.activeAnalysis()?.id ?? null);

  const reload = useCallback(() => {
    setAnalyses(history.listAnalyses());
    setActiveId(history.activeAnalysis()?.id ?? null);
  }, []);

  useEffect(() => {
    const stopBus = analysesChangedBus.subscribe(reload);
    const stopDb = onDbChanged(({ entity }) => {
      if (entity === 'library_scans') reload();
    });
    return () => {
      stopBus();
      stopDb();
    };
  }, [reload]);

  function open(lib: AnalysisMeta) {
    history.activateAnalysis(lib.id);
    history.requestOpenAnalysis(lib.id);
    onOpenLocal();
    reload();
    fx.toast({
      kind: 'ok',
      title: 'Analyse rouverte',
      body: `${lib.fileCount} titre${plural(lib.fileCount)} · ${lib.sortedPercent}% classés · ${formatRelativeTime(lib.savedAt)}`,
    });
  }

  function forget(lib: AnalysisMeta) {
    history.forgetAnalysis(lib.id);
    reload();
    analysesChangedBus.emit();
    fx.toast({
      kind: 'hint',
      title: 'Retiré de l’historique',
      body: 'Cette analyse n’apparaît plus ici. Tes titres sur le disque n’ont pas été modifiés.',
    });
  }

  function clearAll() {
    history.clearAnalyses();
    reload();
    analysesChangedBus.emit();
    fx.toast({
      kind: 'hint',
      title: 'Historique vidé',
      body: 'Toutes les analyses en mémoire ont été retirées. Aucun fichier audio n’a été touché.',
    });
  }

  if (skeleton) return <HistorySkeleton cards={3} />;

  return (
    <div className="local-history">
      <header className="stage-top">
        <p className="eyebrow">Analyses déjà faites</p>
        <h1 className="stage-title">Historique local</h1>
        <p className="stage-lede">
          Chaque analyse de dossier est mémorisée ici. Rouvre-en une pour reprendre sans rescanner, ou retire-la de la liste (tes
          fichiers restent intacts).
        </p>
        {analyses.length ? (
          <div className="stage-tools">
            <button
              type="button"
              className="btn-danger"
              title="Vide toute la liste d’analyses en mémoire. Aucun fichier audio n’est supprimé."
              onClick={clearAll}
            >
              Vider tout l’historique
            </button>
          </div>
        ) : null}
      </header>
      {analyses.length ? (
        <div className="history-list">
          {analyses.map((lib, i) => (
            <LocalHistoryCard
              key={lib.id}
              lib={lib}
              active={lib.id === activeId}
              index={i}
              onOpen={() => open(lib)}
              onForget={() => forget(lib)}
            />
          ))}
        </div>
      ) : (
        <section className="history-empty empty-state">
          <OrbitCanvas labels={['SCAN', 'FOLDER', 'MP3', 'WAIT', 'GO']} height={160} />
          <h2 className="empty-title">Aucune analyse pour l’instant</h2>
          <p className="empty-text">
            Va dans <strong>Mes fichiers</strong>, choisis un dossier de musique, puis lance l’analyse. Une entrée est gardée{' '}
            <strong>par dossier</strong> : les relances mettent à jour la même analyse (avec un journal des détections).
          </p>
          <button type="button" className="btn-primary" onClick={onOpenLocal}>
            Ouvrir Mes fichiers
          </button>
        </section>
      )}
    </div>
  );
}

// The frame switches views by name; it hands this screen its way to "Mes fichiers" here.
let openLocal: () => void = () => {};

/** The frame's way to show "Mes fichiers" after a card is reopened. */
export function setOpenLocalHandler(handler: () => void): void {
  openLocal = handler;
}

/** The screen "Historique local" as the frame mounts it (no props). */
export function LocalHistoryScreen() {
  return <LocalHistoryView onOpenLocal={() => openLocal()} />;
}
