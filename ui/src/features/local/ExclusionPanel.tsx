import {
  allExcluded,
  excludeAllFrom,
  excludedSummary,
  importForecast,
  noExclusion,
  type ExclusionFilter,
} from '../../lib/exclusion';
import { Tooltip, usePersistedToggle } from '../../widgets';
import { useScreenPart } from './LocalScreenContext';

export const excludePanelKey = 'tunegrove.ui.excludePanel.collapsed';

/** "Nettoyer l’import": what stays out of the plan, the bar and the import. */
export function ExclusionPanel() {
  const { stats, exclusion, canUndo, allCount, importCount, epoch, onChange, onUndo } = useScreenPart('cleaning');
  const [collapsed, toggle] = usePersistedToggle(excludePanelKey, true);
  const everything = allExcluded(stats, exclusion);
  const options: [keyof ExclusionFilter, string, number][] = [
    ['duplicates', `Doublons (${stats.duplicates})`, stats.duplicates],
    ['parasites', `Parasites (${stats.unread})`, stats.unread],
    ['truncated', `Coupés 3:00 (${stats.truncated})`, stats.truncated],
  ];

  return (
    <section className="exclude-panel panel" aria-label="Exclure de l’import">
      <button type="button" className="panel-collapse-head" aria-expanded={!collapsed} onClick={toggle}>
        <span className="panel-collapse-twist" aria-hidden="true">
          {collapsed ? '▸' : '▾'}
        </span>
        <span className="panel-collapse-title">Nettoyer l’import</span>
        {collapsed ? <span className="panel-collapse-summary">{excludedSummary(stats, exclusion)}</span> : null}
        <span className="panel-collapse-hint">{collapsed ? 'Déplier' : 'Réduire'}</span>
      </button>
      {collapsed ? null : (
        <div className="panel-collapse-body">
          <p className="exclude-text">
            Coche ce que tu ne veux <strong>pas</strong> copier ni déplacer — ça disparaît aussi du plan. Les fichiers restent sur le
            disque, ils ne polluent juste plus le tri. <strong>Tout exclure</strong> les retire aussi de la barre.{' '}
            <strong>Annuler</strong> ou <strong>Tout réintégrer</strong> pour revenir en arrière.
          </p>
          <div className="exclude-options">
            {options
              .filter(([, , count]) => count > 0)
              .map(([flag, label]) => (
                <label key={flag} className="exclude-option">
                  <input
                    type="checkbox"
                    checked={exclusion[flag]}
                    onChange={() => onChange({ ...exclusion, [flag]: !exclusion[flag] }, 'toggle')}
                  />
                  {label}
                </label>
              ))}
          </div>
          <div className="exclude-actions">
            <button
              type="button"
              className="btn-ghost btn-sm"
              disabled={!canUndo}
              title={canUndo ? 'Revenir au filtre précédent' : 'Pas encore d’étape à annuler'}
              onClick={onUndo}
            >
              Annuler
              <Tooltip text="Revient à l’étape d’avant (barre + plan). Rien n’est modifié sur le disque." side="bottom" />
            </button>
            {everything ? (
              <button type="button" className="btn-ghost btn-sm" onClick={() => onChange({ ...noExclusion }, 'restore')}>
                Tout réintégrer
                <Tooltip text="Remet doublons, parasites et coupés 3:00 dans la barre et le plan." side="bottom" />
              </button>
            ) : (
              <button type="button" className="btn-ghost btn-sm" onClick={() => onChange(excludeAllFrom(stats), 'all')}>
                Tout exclure
                <Tooltip text="Retire doublons, parasites et coupés 3:00 de la barre, du plan et de l’import." side="bottom" />
              </button>
            )}
          </div>
        </div>
      )}
      <p key={epoch} className="exclude-foot" aria-live="polite">
        Import prévu : {importForecast(allCount, importCount)}
      </p>
    </section>
  );
}
