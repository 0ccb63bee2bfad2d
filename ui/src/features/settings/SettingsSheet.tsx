import { useEffect, useRef, useState } from 'react';
import { fetchDbPath, revealDbPath } from '../../api';
import { isDesktop } from '../../core/bridge';
import { effectsAllOff, type Prefs, toastDurations } from '../../lib/prefs';
import { defaultPrefs, playPoc, resumeAudio, usePrefs } from '../../stores/prefs';
import { SelectField, SettingsSkeleton, useDelayedSkeleton, useDialogFocus } from '../../widgets';

type BoolKey = { [K in keyof Prefs]: Prefs[K] extends boolean ? K : never }[keyof Prefs];

const effectRows: Array<[string, string, BoolKey]> = [
  ['Curseur magnétique', 'Halo lumineux + anneau. Sans traînée laser.', 'cursor'],
  ['Impacts au clic', 'Flash, ripples et étincelles', 'particles'],
  ['Cadres animés', 'Filet lumineux et respiration des groupes', 'frames'],
  ['Lueur des boutons', 'Anneau or / mint qui tourne', 'shine'],
  ['Fond atmosphère', 'Orbes et grille. Sans grain (noir OLED).', 'background'],
  ['Effets du rail', 'Scan, pulse et EQ du menu gauche (pas la navigation)', 'rail'],
  ['Texte scramble', 'Décodage au survol des titres', 'scramble'],
  ['Interactions jouables', 'Springs / idle des EQ et barres. Le drag reste toujours actif.', 'playful'],
];

const durationLabels: Record<number, string> = { 5000: 'Court — 5 s', 12000: 'Normal — 12 s', 20000: 'Long — 20 s' };
const percent = (v: number) => `${Math.round(v * 100)}%`;
const toastVolume = (v: number) => (v > 0 ? v : defaultPrefs.volume);

function SettingsToggle({ label, hint, on, onChange }: { label: string; hint: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <button type="button" role="switch" aria-checked={on} className="settings-toggle" onClick={() => onChange(!on)}>
      <span className="settings-toggle-label">{label}</span>
      <span className="settings-toggle-hint">{hint}</span>
      <span className="settings-toggle-track" aria-hidden="true" />
    </button>
  );
}

interface SliderProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  disabled?: boolean;
  onChange: (v: number) => void;
}

function SettingsSlider({ label, value, min, max, step, disabled, onChange }: SliderProps) {
  return (
    <label className="settings-slider">
      <span>{label}</span>
      <input type="range" min={min} max={max} step={step} value={value} disabled={disabled} onChange={(e) => onChange(Number(e.target.value))} />
      <span className="settings-slider-value">{percent(value)}</span>
    </label>
  );
}

function DatabaseBlock() {
  const [path, setPath] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    fetchDbPath()
      .then((p) => live && setPath(p || null))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="settings-db">
      <div className="settings-block-title">Base locale</div>
      <p className="settings-db-path">
        Fichier SQLite <code>tunegrove.db</code>
        {path ? ` — ${path}` : ''}. Ferme Tunegrove avant d’éditer avec DB Browser.
      </p>
      <button type="button" className="btn-ghost btn-sm" onClick={() => revealDbPath().catch((e) => console.warn('[Tunegrove]', e))}>
        Ouvrir le dossier de la base
      </button>
    </div>
  );
}

function EffectsPanel() {
  const { prefs, patch, muteFx, unmuteFx } = usePrefs();
  const perf = effectsAllOff(prefs);
  return (
    <div className="settings-effects">
      <div className="settings-master">
        <div className="eyebrow">{perf ? 'Mode perf' : 'Mode spectacle'}</div>
        <div className="settings-master-line">{perf ? 'Animations coupées' : 'Tout allumé'}</div>
        <p>
          {perf
            ? 'Curseur, EQ, cadres, sons — off. Clique Spectacle pour tout remettre.'
            : 'Un clic sur Perf coupe tout d’un coup. Tu peux retoucher ensuite.'}
        </p>
        <div className="settings-mode" role="group" aria-label="Basculer les effets">
          <button
            type="button"
            className="settings-mode-btn"
            aria-pressed={!perf}
            onClick={() => {
              unmuteFx();
              resumeAudio();
              playPoc('go', toastVolume(prefs.volume));
            }}
          >
            <span aria-hidden="true">✦</span> Spectacle
          </button>
          <button type="button" className="settings-mode-btn" aria-pressed={perf} onClick={muteFx}>
            <span aria-hidden="true">◆</span> Perf
          </button>
        </div>
      </div>
      <div className="settings-block">
        <div className="settings-block-title">Effets visuels</div>
        {effectRows.map(([label, hint, key]) => (
          <SettingsToggle key={key} label={label} hint={hint} on={prefs[key]} onChange={(on) => patch({ [key]: on })} />
        ))}
        <label className="settings-slider">
          <span>Intensité des effets</span>
          <input
            type="range"
            min={0.35}
            max={1.4}
            step={0.05}
            value={prefs.intensity}
            onChange={(e) => patch({ intensity: Number(e.target.value) })}
          />
          <span className="settings-slider-value">{percent(prefs.intensity)}</span>
        </label>
      </div>
      <div className="settings-block">
        <div className="settings-block-title">Lecture</div>
        <SettingsSlider label="Volume de la musique" value={prefs.musicVolume} min={0} max={1} step={0.02} onChange={(v) => patch({ musicVolume: v })} />
      </div>
      <div className="settings-block">
        <div className="settings-block-title">Notifications</div>
        <SettingsToggle label="Toasts à l’écran" hint="Messages en bas à droite" on={prefs.toasts} onChange={(on) => patch({ toasts: on })} />
        <SettingsToggle
          label="Son « poc »"
          hint="Petit clic à chaque notification"
          on={prefs.sounds}
          onChange={(on) => {
            patch({ sounds: on });
            if (on) playPoc('ok', prefs.volume);
          }}
        />
        <SettingsSlider label="Volume des toasts" value={prefs.volume} min={0} max={1} step={0.02} disabled={!prefs.sounds} onChange={(v) => patch({ volume: v })} />
        <SelectField label="Durée des toasts" value={prefs.toastMs} onChange={(e) => patch({ toastMs: Number(e.target.value) })}>
          {toastDurations.map((ms) => (
            <option key={ms} value={ms}>
              {durationLabels[ms]}
            </option>
          ))}
        </SelectField>
        <button type="button" className="btn-ghost btn-sm" onClick={() => playPoc('go', prefs.volume)}>
          Tester le son
        </button>
      </div>
    </div>
  );
}

function SheetBody() {
  const loading = useDelayedSkeleton(140);
  return <div className="settings-body">{loading ? <SettingsSkeleton /> : <EffectsPanel />}</div>;
}

export function SettingsSheet({ open, close }: { open: boolean; close: () => void }) {
  const { reset } = usePrefs();
  const sheet = useRef<HTMLDivElement>(null);
  useDialogFocus(open, sheet);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, close]);
  if (!open) return null;
  return (
    <div className="settings-overlay">
      <button type="button" className="settings-backdrop" aria-label="Fermer" onClick={close} />
      <div ref={sheet} className="settings-sheet" role="dialog" aria-modal="true" aria-label="Paramètres">
        <div className="settings-head">
          <div>
            <div className="eyebrow">Machine</div>
            <h2>Paramètres</h2>
          </div>
          <button type="button" className="btn-ghost btn-sm" onClick={close}>
            Fermer
          </button>
        </div>
        <SheetBody />
        <div className="settings-foot">
          {isDesktop && <DatabaseBlock />}
          <button
            type="button"
            className="btn-danger btn-sm"
            onClick={() => {
              reset();
              playPoc('ok', defaultPrefs.volume);
            }}
          >
            Réinitialiser tout
          </button>
        </div>
      </div>
    </div>
  );
}
