import { useEffect, useState } from 'react';
import { pickLibraryDestination } from '../../api/shell';
import { errorText as errorTextOf } from '../../core/errors';
import type { ExclusionFilter } from '../../lib/exclusion';
import { plural } from '../../lib/french';
import {
  defaultLibraryName,
  finalDestination,
  renamePreview,
  resultLines,
  sanitizeFolderName,
  shortenPath,
  type RenameMode,
} from '../../lib/organize';
import type { OrganizeResult as Outcome } from '../../lib/records';
import { Tooltip } from '../../widgets';
import { useScreenPart, useShownPart } from './LocalScreenContext';
import { Overlay } from './Overlay';


const renameModes: { mode: RenameMode; label: string; sub: string }[] = [
  { mode: 'artistTitle', label: 'Artiste - Titre', sub: 'Recommandé' },
  { mode: 'title', label: 'Titre seul', sub: 'Sans artiste' },
  { mode: 'keep', label: 'Garder le nom actuel', sub: 'Aucun renommage' },
];

/** "Importer le tri par genre": where, how the files are named, what stays out, copy or move. */
export function OrganizeDialog() {
  const p = useShownPart('organize');
  const cleaning = useScreenPart('cleaning');
  const exclude = cleaning.exclusion;
  const { duplicates: duplicateCount, unread: parasiteCount, truncated: truncatedCount } = cleaning.stats;
  const { busy, onClose } = p;
  const [parent, setParent] = useState<string | null>(null);
  const [createSubfolder, setCreateSubfolder] = useState(true);
  const [subfolderName, setSubfolderName] = useState(() => defaultLibraryName(p.root));
  const [renameMode, setRenameMode] = useState<RenameMode>('artistTitle');
  const [putCutInFolder, setPutCutInFolder] = useState(truncatedCount > 0 && !exclude.truncated);
  const [picking, setPicking] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);

  const excludable = duplicateCount + parasiteCount + truncatedCount;
  const cutOption = truncatedCount > 0 && !exclude.truncated;
  const destination = finalDestination(parent, createSubfolder, subfolderName);
  const close = () => {
    if (!busy) onClose();
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !busy) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [busy, onClose]);

  async function chooseParent() {
    setErrorText(null);
    setPicking(true);
    try {
      const folder = await pickLibraryDestination();
      if (folder) setParent(folder);
    } catch (error) {
      setErrorText(errorTextOf(error));
    } finally {
      setPicking(false);
    }
  }

  function confirm() {
    if (!destination) {
      setErrorText('Choisis d’abord où créer ta bibliothèque triée.');
      return;
    }
    if (createSubfolder && !sanitizeFolderName(subfolderName)) {
      setErrorText('Donne un nom au dossier, ou décoche « Créer un nouveau dossier ».');
      return;
    }
    p.onConfirm(destination, renameMode, cutOption && putCutInFolder);
  }

  function toggleExclude(flag: keyof ExclusionFilter) {
    const next = { ...exclude, [flag]: !exclude[flag] };
    if (flag === 'truncated' && next.truncated) setPutCutInFolder(false);
    cleaning.onChange(next, 'toggle');
  }

  const blockCut = excludable > 0 ? '3b' : '3';
  const blockMode = excludable > 0 || cutOption ? '4' : '3';
  const sample = p.sampleTrack;

  return (
    <Overlay className="organize-overlay" label="Importer le tri par genre" onBackdrop={close}>
      <header className="overlay-head">
        <div>
          <p className="eyebrow">Écriture sur le PC</p>
          <h2>Importer le tri par genre</h2>
        </div>
        <button type="button" className="btn-ghost btn-sm" disabled={busy} onClick={close}>
          Fermer
        </button>
      </header>
      <ol className="organize-steps">
        <li className="organize-step">
          <strong>Tunegrove crée des dossiers</strong> nommés comme ton plan (Hip-Hop, Électronique, Coupés à 3:00…).
        </li>
        <li className="organize-step">
          <strong>Chaque titre unique</strong> est copié ou déplacé dans le bon dossier — les doublons restent de côté.
        </li>
        <li className="organize-step">
          <strong>Tu choisis l’emplacement</strong> — idéalement un dossier vide, séparé de ton dump d’origine.
        </li>
      </ol>

      <section className="organize-block">
        <h3 className="organize-block-title">1. Où écrire la bibliothèque ?</h3>
        <p className="note">Choisis un dossier parent sur ton PC. Tunegrove peut y créer un sous-dossier dédié, puis y ranger tous les genres.</p>
        <button type="button" className="btn-ghost btn-sm" disabled={busy || picking} onClick={() => void chooseParent()}>
          {picking ? 'Ouverture…' : parent ? 'Changer d’emplacement' : 'Choisir un dossier…'}
        </button>
        {parent ? <p className="organize-dest type-mono">{parent}</p> : null}
        <label className="organize-option">
          <input type="checkbox" checked={createSubfolder} disabled={busy} onChange={(e) => setCreateSubfolder(e.target.checked)} />
          Créer un nouveau dossier à l’intérieur
        </label>
        {createSubfolder ? (
          <label className="field-label">
            Nom du dossier
            <input
              className="field"
              type="text"
              maxLength={80}
              placeholder="Musique triée"
              value={subfolderName}
              disabled={busy}
              onChange={(e) => setSubfolderName(e.target.value)}
            />
          </label>
        ) : null}
        {destination ? <p className="organize-dest type-mono">Destination finale : {destination}</p> : null}
      </section>

      <section className="organize-block">
        <h3 className="organize-block-title">2. Nom des fichiers</h3>
        <p className="note">
          Enlève les <strong>01</strong>, <strong>16.</strong>, etc. devant les titres, et utilise les tags artiste / titre quand ils existent.
        </p>
        <div className="organize-options" role="radiogroup" aria-label="Format de nom de fichier">
          {renameModes.map((r) => (
            <label key={r.mode} className="organize-option">
              <input
                type="radio"
                name="organize-rename"
                value={r.mode}
                checked={renameMode === r.mode}
                disabled={busy}
                onChange={() => setRenameMode(r.mode)}
              />
              {r.label}
              <span className="organize-option-sub">{r.sub}</span>
            </label>
          ))}
        </div>
        {sample ? (
          <p className="organize-preview type-mono">
            Ex. {sample.fileName} → {renamePreview(sample, renameMode)}
          </p>
        ) : null}
      </section>

      {excludable > 0 ? (
        <section className="organize-block">
          <h3 className="organize-block-title">3. Exclure parasites & poubelle</h3>
          <p className="note">
            Coché = pas copié / pas déplacé. Les originaux restent où ils sont sur le disque ; ils ne polluent juste plus ta bibliothèque triée.
          </p>
          <div className="organize-options">
            {duplicateCount > 0 ? (
              <label className="organize-option">
                <input type="checkbox" checked={exclude.duplicates} disabled={busy} onChange={() => toggleExclude('duplicates')} />
                Doublons ({duplicateCount}) — garder seulement le meilleur exemplaire
              </label>
            ) : null}
            {parasiteCount > 0 ? (
              <label className="organize-option">
                <input type="checkbox" checked={exclude.parasites} disabled={busy} onChange={() => toggleExclude('parasites')} />
                Parasites illisibles ({parasiteCount}) — sidecars <code>._</code>, fichiers cassés…
              </label>
            ) : null}
            {truncatedCount > 0 ? (
              <label className="organize-option">
                <input type="checkbox" checked={exclude.truncated} disabled={busy} onChange={() => toggleExclude('truncated')} />
                Coupés à 3:00 ({truncatedCount}) — rips incomplets / dumps foireux
              </label>
            ) : null}
          </div>
        </section>
      ) : null}

      {cutOption ? (
        <section className="organize-block">
          <h3 className="organize-block-title">{blockCut}. Ranger les 3:00 (option)</h3>
          <label className="organize-option">
            <input type="checkbox" checked={putCutInFolder} disabled={busy} onChange={(e) => setPutCutInFolder(e.target.checked)} />
            Mettre les {truncatedCount} titres pile 3:00 dans un dossier Coupés à 3:00 (au lieu de les laisser dans Hip-Hop, Électro…)
          </label>
          <p className="note">Ou coche « Coupés à 3:00 » plus haut pour ne pas les importer du tout.</p>
        </section>
      ) : null}

      <section className="organize-block">
        <h3 className="organize-block-title">{blockMode}. Copier ou déplacer ?</h3>
        <div className={p.mode === 'move' ? 'mode-toggle is-move' : 'mode-toggle'} role="radiogroup" aria-label="Mode d’écriture">
          <span className="mode-toggle-pill" aria-hidden="true" />
          {(
            [
              ['copy', 'Copier (recommandé)', 'Les originaux restent en place. Tunegrove crée des copies triées.'],
              ['move', 'Déplacer', 'Les fichiers quittent leur emplacement actuel pour rejoindre les dossiers genre.'],
            ] as const
          ).map(([mode, label, tip]) => (
            <button
              key={mode}
              type="button"
              role="radio"
              aria-checked={p.mode === mode}
              className={p.mode === mode ? 'mode-toggle-option is-active' : 'mode-toggle-option'}
              disabled={busy}
              onClick={() => p.onModeChange(mode)}
            >
              {label}
              <Tooltip text={tip} side="bottom" />
            </button>
          ))}
        </div>
        <p className="note">
          {p.mode === 'copy'
            ? 'Sûr : ton dossier d’origine ne change pas. Tu obtiens une copie organisée.'
            : 'Les titres quittent le dossier analysé. Une confirmation te sera demandée.'}
        </p>
      </section>

      <div className="organize-summary">
        <span>
          <strong>{p.trackCount}</strong> titre{plural(p.trackCount)}
        </span>
        <span>
          <strong>{p.folderCount}</strong> dossier{plural(p.folderCount)} genre
        </span>
        <span>
          <strong>{p.mode === 'copy' ? 'Copie' : 'Déplacer'}</strong> mode
        </span>
      </div>
      {errorText ? (
        <p className="error-line" role="alert">
          {errorText}
        </p>
      ) : null}
      <footer className="organize-foot">
        <button type="button" className="btn-ghost" disabled={busy} onClick={close}>
          Annuler
        </button>
        <button type="button" className="btn-primary" disabled={busy || !destination} onClick={confirm}>
          {busy ? 'Écriture en cours…' : p.mode === 'copy' ? 'Créer les dossiers et copier' : 'Créer les dossiers et déplacer'}
        </button>
      </footer>
    </Overlay>
  );
}

/** The outcome under the command deck. */
export function OrganizeResultView({ result }: { result: Outcome }) {
  const lines = resultLines(result);
  return (
    <section className={lines.errorTitle ? 'organize-result has-errors' : 'organize-result'} aria-label="Résultat de l’import">
      {result.destination ? (
        <p className="organize-result-dest type-mono" title={result.destination}>
          → {shortenPath(result.destination)}
        </p>
      ) : null}
      {lines.counts.map((line) => (
        <span key={line} className="badge">
          {line}
        </span>
      ))}
      {lines.nothingToDo ? <p className="note">Rien à faire — les titres sont déjà triés.</p> : null}
      {lines.errorTitle ? (
        <div className="organize-result-errors">
          <p>{lines.errorTitle}</p>
          <ul>
            {lines.errors.map((error, i) => (
              <li key={i}>{error}</li>
            ))}
          </ul>
          {lines.more ? <p>{lines.more}</p> : null}
        </div>
      ) : null}
    </section>
  );
}
