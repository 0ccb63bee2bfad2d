import { isDesktop } from '../../core/bridge';
import { displayPath } from '../../lib/paths';
import { DetectionTimeline, LocalAnalysisSkeleton, PushEqualizer, ScrambleText, Tooltip } from '../../widgets';
import { AnalysisFeed } from './AnalysisFeed';
import { ExclusionPanel } from './ExclusionPanel';
import { ManualTriage } from './ManualTriage';
import { OrganizeDialog, OrganizeResultView } from './OrganizeDialog';
import { PlanWorkspace } from './PlanWorkspace';
import { PreviewPlayer } from './PreviewPlayer';
import { LocalScreenProvider, useScreenPart } from './LocalScreenContext';
import { desktopNeeded } from './useLocalLibrary';
import { CommandDeck, KpiGrid } from './Workbench';

/** The screen "Mes fichiers" as the frame mounts it: `live` while it is the view shown. */
export function LocalScreen({ live = true }: { live?: boolean }) {
  return <LocalLibraryView active={live} />;
}
export function LocalLibraryView({ active = true }: { active?: boolean }) {
  return (
    <LocalScreenProvider>
      <LocalStage active={active} />
    </LocalScreenProvider>
  );
}

/** The top bar, then the feed, the empty state or the workbench, and the dialogs open over them. */
function LocalStage({ active }: { active: boolean }) {
  const session = useScreenPart('session');
  const { analyses, timelineEvents, fileCount, organizeResult, pick, rescan, forget } = useScreenPart('analysis');
  const { stats } = useScreenPart('cleaning');
  const triage = useScreenPart('triage');
  const organize = useScreenPart('organize');
  const player = useScreenPart('player');
  const { root, scan, busy, locked, scanning } = session;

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
          <button type="button" className="btn-primary" disabled={locked} onClick={() => void pick()}>
            {scanning ? 'Analyse en cours…' : root ? 'Choisir un autre dossier' : 'Choisir un dossier de musique'}
            <Tooltip text="Ouvre le gestionnaire de fichiers pour choisir le dossier à analyser" side="bottom" />
          </button>
          {root ? (
            <>
              <button type="button" className="btn-ghost" disabled={locked} onClick={() => void rescan()}>
                {busy === 'scan' ? 'Nouvelle analyse…' : 'Actualiser l’analyse'}
                <Tooltip text="Relance la lecture des titres (tags, genres). Ne déplace aucun fichier." side="bottom" />
              </button>
              <button type="button" className="btn-ghost" disabled={locked} onClick={forget}>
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
        <EmptyState hasAnalyses={analyses.length > 0} active={active} />
      ) : (
        <div className="local-workbench">
          <KpiGrid active={active} />
          {timelineEvents ? <DetectionTimeline events={timelineEvents} compact /> : null}
          {stats.duplicates || stats.unread || stats.truncated ? <ExclusionPanel /> : null}
          <CommandDeck />
          {organizeResult ? <OrganizeResultView result={organizeResult} /> : null}
          {fileCount === 0 ? (
            <p className="local-note">Aucun titre audio trouvé dans ce dossier.</p>
          ) : !active ? (
            <p className="local-note">
              Analyse en mémoire ({fileCount} titres) — les jobs continuent en fond. Reviens ici pour afficher le plan.
            </p>
          ) : (
            <PlanWorkspace live={active} />
          )}
        </div>
      )}

      {triage ? <ManualTriage /> : null}
      {organize ? <OrganizeDialog /> : null}
      {player ? <PreviewPlayer /> : null}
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
