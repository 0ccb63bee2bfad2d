import { useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { artistLabel, formatTrackDuration, trackName } from '../../lib/localPlan';
import { displayPath } from '../../lib/paths';
import { folderButtons, suggestFolder, typedFolder } from '../../lib/triage';
import { PushEqualizer, PushFillBar, Tooltip } from '../../widgets';
import { useFx } from '../../widgets/fx';
import { useShownPart } from './LocalScreenContext';
import { Overlay, typingIn } from './Overlay';

type Choice = { folder: string; genre: string };

const flashMs = 380;
const dash = '—';

/** "Classement manuel": the tracks without genre one at a time, each put into a folder. */
export function ManualTriage() {
  const { unknown, folders, onAssign, onClose, onPreview, keysPaused = false } = useShownPart('triage');
  const fx = useFx();
  const [index, setIndex] = useState(0);
  const [folderFilter, setFolderFilter] = useState('');
  const [newFolder, setNewFolder] = useState('');
  const [flash, setFlash] = useState(false);
  const [pending, setPending] = useState<Choice | null>(null);
  const [initialCount] = useState(unknown.length);
  const count = unknown.length;
  const current = count ? unknown[Math.min(index, count - 1)] : null;
  const position = Math.min(index, Math.max(0, count - 1));
  const buttons = useMemo(() => folderButtons(folders, folderFilter), [folders, folderFilter]);
  const suggestion = useMemo(() => (current ? suggestFolder(current, folders) : null), [current, folders]);
  const flashTimer = useRef(0);

  function assign(folder: string, genre: string) {
    if (!current) return;
    setFlash(true);
    window.clearTimeout(flashTimer.current);
    flashTimer.current = window.setTimeout(() => setFlash(false), flashMs);
    setPending(null);
    onAssign(current.path, folder, genre);
  }

  function clickFolder(choice: Choice) {
    if (pending?.folder === choice.folder) assign(choice.folder, choice.genre);
    else setPending(choice);
  }

  function createAndAssign() {
    const typed = typedFolder(newFolder);
    if (!typed || !current) return;
    assign(typed.folder, typed.genre);
    setNewFolder('');
  }

  useEffect(() => () => window.clearTimeout(flashTimer.current), []);

  // A new current track drops a half-made choice.
  const currentPath = current?.path ?? null;
  useEffect(() => setPending(null), [currentPath]);

  const finished = useRef(false);
  useEffect(() => {
    if (count === 0 && initialCount > 0 && !finished.current) {
      finished.current = true;
      fx.toast({
        kind: 'ok',
        title: 'Classement terminé',
        body: 'Tous les titres ont un dossier. Tu peux maintenant créer l’arborescence (copier ou déplacer).',
      });
    }
  }, [count, initialCount, fx]);

  const live = useRef({ current, pending, buttons, count, assign, onClose, keysPaused });
  live.current = { current, pending, buttons, count, assign, onClose, keysPaused };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const s = live.current;
      if (s.keysPaused || typingIn(event.target)) return;
      const key = event.key;
      if (key === 'Escape') {
        if (s.pending) setPending(null);
        else s.onClose();
      } else if (key === 'Enter') {
        if (!s.current || !s.pending) return;
        s.assign(s.pending.folder, s.pending.genre);
      } else if (key === 'ArrowRight' || key === 'j') setIndex((i) => Math.min(i + 1, Math.max(0, s.count - 1)));
      else if (key === 'ArrowLeft' || key === 'k') setIndex((i) => Math.max(0, Math.min(i, s.count - 1) - 1));
      else if (/^[1-9]$/.test(key)) {
        const target = s.buttons[Number(key) - 1];
        if (!s.current || !target) return;
        s.assign(target.folder, target.genre);
      } else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const percent = count ? Math.round(((position + 1) / count) * 100) : 100;

  return (
    <Overlay className="triage-overlay" label="Classement manuel" onBackdrop={onClose}>
      <header className="overlay-head">
        <div>
          <p className="eyebrow">Un titre à la fois</p>
          <h2>Classement manuel</h2>
          <p className="note">
            {count
              ? `Titre ${position + 1} sur ${count} restants. Clique un dossier → confirme. Raccourcis 1–9 = validation directe. Esc ferme.`
              : 'Terminé — tous les titres ont un dossier.'}
          </p>
        </div>
        <button type="button" className="btn-ghost btn-sm" onClick={onClose}>
          Fermer
          <Tooltip text="Ferme le classement (tes choix déjà faits sont conservés)" side="bottom" />
        </button>
      </header>
      <div
        className="triage-progress"
        role="progressbar"
        aria-label="Progression du classement"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <PushFillBar value={percent} />
      </div>

      {!current ? (
        <p className="triage-empty">Plus aucun titre « Sans genre ». Beau travail.</p>
      ) : (
        <div className="triage-layout">
          <section className={flash ? 'triage-card is-flash' : 'triage-card'} aria-label="Titre en cours">
            <PushEqualizer className="push-eq-triage" bars={8} hint={false} label="Égaliseur triage" />
            <p className="triage-kicker">En cours de classement</p>
            <h3 className="triage-title">{trackName(current)}</h3>
            <p className="triage-artist">{artistLabel(current)}</p>
            <dl className="triage-facts">
              <Fact label="Album" value={current.album} />
              <Fact label="Année" value={current.year} />
              <Fact label="BPM" value={current.bpm} />
              <Fact label="Clé" value={current.musicalKey} />
              <Fact label="Durée" value={current.durationSecs && current.durationSecs > 0 ? formatTrackDuration(current.durationSecs) : null} />
              <Fact label="Bitrate" value={current.bitrateKbps ? `${current.bitrateKbps} kb/s` : null} />
              <Fact label="Piste" value={current.fileName} />
            </dl>
            {suggestion ? (
              <div className="reco-card">
                <p className="reco-label">Recommandé · {suggestion.reason}</p>
                <p className="reco-folder">{displayPath(suggestion.folder)}</p>
                <button type="button" className="btn-accent btn-sm" onClick={() => assign(suggestion.folder, suggestion.genre)}>
                  Mettre dans ce dossier
                  <Tooltip text={`Validation directe de la suggestion (${suggestion.reason})`} side="bottom" />
                </button>
              </div>
            ) : null}
            <div className="triage-nav">
              <button type="button" className="btn-ghost btn-sm" disabled={position === 0} onClick={() => setIndex(Math.max(0, position - 1))}>
                ← Précédent
              </button>
              <button type="button" className="btn-ghost btn-sm" onClick={() => onPreview(current)}>
                Écouter
              </button>
              <button
                type="button"
                className="btn-ghost btn-sm"
                disabled={position >= count - 1}
                onClick={() => setIndex(Math.min(count - 1, position + 1))}
              >
                Suivant →
              </button>
            </div>
          </section>

          <section className="triage-tools" aria-label="Dossiers">
            {pending ? (
              <div className="triage-confirm">
                <p className="eyebrow">Validation</p>
                <strong>{displayPath(pending.folder)}</strong>
                <span className="note">Clique encore le dossier, ou Entrée pour valider · Esc annule</span>
                <button type="button" className="btn-primary btn-sm" onClick={() => assign(pending.folder, pending.genre)}>
                  Confirmer
                </button>
                <button type="button" className="btn-ghost btn-sm" onClick={() => setPending(null)}>
                  Annuler
                </button>
              </div>
            ) : null}
            <input
              className="field"
              type="search"
              placeholder="Filtrer un dossier…"
              aria-label="Filtrer un dossier"
              value={folderFilter}
              onChange={(e) => setFolderFilter(e.target.value)}
            />
            <div className="triage-new">
              <input
                className="field"
                type="text"
                placeholder="Nouveau : Électronique/Acid"
                aria-label="Nouveau dossier"
                value={newFolder}
                onChange={(e) => setNewFolder(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key !== 'Enter') return;
                  e.preventDefault();
                  createAndAssign();
                }}
              />
              <button type="button" className="btn-ghost btn-sm" disabled={!newFolder.trim()} onClick={createAndAssign}>
                Créer & assigner
              </button>
            </div>
            <p className="triage-hint">
              1<sup>er</sup> clic = sélection · 2<sup>e</sup> clic ou Entrée = valider · touches 1–9 = direct
            </p>
            {buttons.length ? (
              <div className="triage-grid">
                {buttons.map((g, i) => {
                  const marks = [
                    suggestion?.folder === g.folder ? 'is-suggested' : '',
                    pending?.folder === g.folder ? 'is-pending' : '',
                  ].filter(Boolean);
                  return (
                    <button
                      key={g.folder}
                      type="button"
                      className={['triage-folder-btn', ...marks].join(' ')}
                      aria-pressed={pending?.folder === g.folder}
                      style={{ '--i': i } as CSSProperties}
                      onClick={() => clickFolder({ folder: g.folder, genre: g.genre })}
                    >
                      {i < 9 ? <span className="triage-folder-digit">{i + 1}</span> : null}
                      <span className="triage-folder-name">{displayPath(g.folder)}</span>
                      <span className="triage-folder-count">{g.tracks.length}</span>
                    </button>
                  );
                })}
              </div>
            ) : (
              <p className="triage-empty">Aucun dossier encore — crée-en un ci-dessus (ex. Hip-Hop/Rap FR).</p>
            )}
          </section>
        </div>
      )}
    </Overlay>
  );
}

function Fact({ label, value }: { label: string; value: string | number | null | undefined }) {
  return (
    <div className="triage-fact">
      <dt>{label}</dt>
      <dd>{value === null || value === undefined || value === '' ? dash : value}</dd>
    </div>
  );
}
