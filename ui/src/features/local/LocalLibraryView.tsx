import { isDesktop } from '../../core/bridge';
import { displayPath } from '../../lib/paths';
import { DetectionTimeline, LocalAnalysisSkeleton, PushEqualizer, ScrambleText, Tooltip } from '../../widgets';
import { AnalysisFeed } from './AnalysisFeed';
import { ExclusionPanel } from './ExclusionPanel';
import { ManualTriage } from './ManualTriage';
import { OrganizeDialog, OrganizeResultView } from './OrganizeDialog';
import { PlanWorkspace } from './PlanWorkspace';
import { PreviewPlayer } from './PreviewPlayer';
import { desktopNeeded, useLocalLibrary } from './useLocalLibrary';
import { CommandDeck, KpiGrid } from './Workbench';
import { OrganizeContext, organizeConcernOf, PlanContext, planConcernOf } from './LocalConcerns';

/** The screen "Mes fichiers" as the frame mounts it: `live` while it is the view shown. */
export function LocalScreen({ live = true }: { live?: boolean }) {
  return <LocalLibraryView active={live} />;
}
export function LocalLibraryView({ active = true }: { active?: boolean }) {
  const s = useLocalLibrary();
  const { session, plan, exclusion, dialogs } = s;
  const { root, scan, busy, locked, scanning } = session;
  const { stats, filter } = exclusion;
  const { fileCount } = s;
  const organizeConcern = organizeConcernOf(s);

  return (
    <div className="local">
      <header className="stage-top">
        <p className="eyebrow">Musique sur ton ordinateur</p>
        <h1 className="stage-title">
          <ScrambleText text="Fichiers locaux" />
        </h1>
        <p className="stage-lede">
          On lit ton dossier (sans réutiliser tes anciens sous-dossiers), on propose un classement par genre Tunegrove, puis tu
          décides de copier ou déplacer. Rien n’est modifié tant que tu ne confirmes pas.
        </p>
        {root ? (
          <p className="stage-path">
            Dossier analysé <span className="stage-path-value type-mono">{displayPath(root)}</span>
          </p>
        ) : null}
        <div className="stage-tools">
          <button type="button" className="btn-primary" disabled={locked} onClick={() => void s.pick()}>
            {scanning ? 'Analyse en cours…' : root ? 'Choisir un autre dossier' : 'Choisir un dossier de musique'}
            <Tooltip text="Ouvre le gestionnaire de fichiers pour choisir le dossier à analyser" side="bottom" />
          </button>
          {root ? (
            <>
              <button type="button" className="btn-ghost" disabled={locked} onClick={() => void s.rescan()}>
                {busy === 'scan' ? 'Nouvelle analyse…' : 'Actualiser l’analyse'}
                <Tooltip text="Relance la lecture des titres (tags, genres). Ne déplace aucun fichier." side="bottom" />
              </button>
              <button type="button" className="btn-ghost" disabled={locked} onClick={s.forget}>
                Retirer de l’historique
                <Tooltip text="Enlève cette analyse de l’historique. Tes fichiers sur le disque ne sont pas touchés." side="bottom" />
              </button>
            </>
          ) : null}
        </div>
      </header>

      {!isDesktop ? <p className="local-hint">{desktopNeeded}</p> : null}
      {session.errorText ? (
        <p className="error-line" role="alert">
          {session.errorText}
        </p>
      ) : null}

      {busy === 'pick' && !scan ? (
        <LocalAnalysisSkeleton />
      ) : busy === 'scan' || busy === 'lookup' ? (
        <AnalysisFeed mode={busy} scanProgress={session.scanProgress} lookupProgress={session.lookupProgress} still={session.planComing} />
      ) : !scan ? (
        <EmptyState hasAnalyses={s.analyses.length > 0} active={active} />
      ) : (
        <div className="local-workbench">
          <KpiGrid scan={scan} stats={stats} shownPercent={s.shownPercent} folderCount={plan.folderCount} duplicateCount={plan.duplicateCount} active={active} />
          {s.timelineEvents ? <DetectionTimeline events={s.timelineEvents} compact /> : null}
          {stats.duplicates || stats.unread || stats.truncated ? (
            <ExclusionPanel
              stats={stats}
              exclusion={filter}
              canUndo={exclusion.canUndo}
              allCount={plan.libraryTracks.length}
              importCount={plan.importTracks.length}
              epoch={exclusion.epoch}
              onChange={exclusion.change}
              onUndo={exclusion.undo}
            />
          ) : null}
          <CommandDeck
            scan={scan}
            stats={stats}
            shownPercent={s.shownPercent}
            folderCount={plan.folderCount}
            duplicateCount={plan.duplicateCount}
            allWithoutGenre={s.allWithoutGenre}
            importCount={plan.importTracks.length}
            busy={busy}
            onDetect={() => void s.detectGenres()}
            onTriage={dialogs.openTriage}
            onOrganize={dialogs.openOrganize}
          />
          {dialogs.organizeResult ? <OrganizeResultView result={dialogs.organizeResult} /> : null}
          {fileCount === 0 ? (
            <p className="local-note">Aucun titre audio trouvé dans ce dossier.</p>
          ) : !active ? (
            <p className="local-note">
              Analyse en mémoire ({fileCount} titres) — les jobs continuent en fond. Reviens ici pour afficher le plan.
            </p>
          ) : (
            <PlanContext.Provider value={planConcernOf(s, active)}>
              <PlanWorkspace />
            </PlanContext.Provider>
          )}
        </div>
      )}

      {dialogs.triageOpen && scan ? (
        <ManualTriage
          unknown={plan.unknownTracks}
          folders={scan.groups}
          onAssign={s.assignManually}
          onClose={dialogs.closeTriage}
          onPreview={(track) => dialogs.preview(track, plan.unknownTracks)}
          keysPaused={dialogs.player !== null}
        />
      ) : null}
      {dialogs.organizeOpen && organizeConcern ? (
        <OrganizeContext.Provider value={organizeConcern}>
          <OrganizeDialog />
        </OrganizeContext.Provider>
      ) : null}
      {dialogs.player ? (
        <PreviewPlayer track={dialogs.player.track} queue={dialogs.player.queue} onChange={dialogs.changeTrack} onClose={dialogs.closePlayer} />
      ) : null}
    </div>
  );
}

const resumeText =
  'Tes analyses précédentes sont dans Historique (menu de gauche). Tu peux aussi choisir un nouveau dossier ici — on lit les infos des titres sans rien déplacer.';
const startText =
  'Clique sur « Choisir un dossier de musique ». Tunegrove ignore ta structure actuelle, lit tags / titres / artistes, propose un plan de genres, puis attend ton accord avant d’écrire quoi que ce soit sur le disque.';

function EmptyState({ hasAnalyses, active }: { hasAnalyses: boolean; active: boolean }) {
  return (
    <section className="local-empty empty-state">
      <div className="empty-visual" aria-hidden="true">
        <span className="empty-ring" />
        <span className="empty-ring" />
        <PushEqualizer className="empty-eq" bars={16} hint={false} active={active} label="Égaliseur décoratif" />
      </div>
      <h2 className="empty-title">{hasAnalyses ? 'Reprendre une analyse déjà faite' : 'Par où commencer ?'}</h2>
      <p className="empty-text">{hasAnalyses ? resumeText : startText}</p>
      <ol className="local-note">
        <li>Choisir le dossier à analyser</li>
        <li>Vérifier / compléter les genres proposés</li>
        <li>Copier ou déplacer les titres dans les dossiers (quand tu es prêt)</li>
      </ol>
    </section>
  );
}
