import type { CSSProperties } from 'react';
import { duplicateLabel } from '../../lib/duplicates';
import { plural } from '../../lib/french';
import { scanSummary } from '../../lib/localPlan';
import { poolName, poolShares } from '../../lib/poolShares';
import { AnimatedCounter, CoverageRing, SpinRim, Tooltip } from '../../widgets';
import { useScreenPart, useShownPart } from './LocalScreenContext';

type TileProps = {
  label: string;
  value: number;
  hint: string;
  delay: number;
  tone?: 'danger';
  suffix?: string;
};

export function KpiTile({ label, value, hint, delay, tone, suffix }: TileProps) {
  return (
    <div
      className={tone === 'danger' ? 'kpi spin-border spin-border-soft is-loss' : 'kpi spin-border spin-border-soft'}
      style={{ '--kpi-delay': `${0.08 + 0.07 * delay}s` } as CSSProperties}
    >
      <SpinRim />
      <AnimatedCounter className="kpi-value type-num" value={value} suffix={suffix} />
      <div className="kpi-label">{label}</div>
      <div className="kpi-hint">{hint}</div>
    </div>
  );
}

/** "Résumé de l’analyse": the share classified, the tracks counted, the folders, the loss. */
export function KpiGrid({ active }: { active: boolean }) {
  const { scan, stats, shownPercent, folderCount, duplicateCount } = useShownPart('summary');
  const u = scan.unknownCount;
  // The ring, the share and the loss are over one pool, the tracks the bar counts.
  const { loss } = poolShares(stats);
  const excluded = stats.excludedCount;
  const lossParts = stats.parts.join(' · ');
  const heroHint =
    u > 0
      ? `Encore ${u} sans genre (inconnus) — pas 100 %`
      : shownPercent >= 85
        ? 'Objectif 85 % atteint — tu peux créer les dossiers'
        : 'Objectif conseillé : au moins 85 %';
  const duplicatesInBar = duplicateCount > 0 && stats.duplicates > 0 && !stats.excludedParts.some((p) => p.includes('doublon'));
  const countedHint =
    excluded > 0
      ? `Hors ${excluded} exclu${plural(excluded)} (réintégrables)`
      : duplicatesInBar
        ? `Dont ${stats.duplicates} doublon${plural(stats.duplicates)} encore dans la barre`
        : 'Fichiers audio valides dans le dossier';
  const genreCount = scan.groups.filter((g) => g.folder !== duplicateLabel && g.genre !== duplicateLabel).length;

  return (
    <section className="kpi-grid" aria-label="Résumé de l’analyse">
      <h2 className="sr-only">Résumé de l’analyse</h2>
      <div
        className={shownPercent >= 85 ? 'kpi kpi-hero spin-border spin-border-loud is-accent' : 'kpi kpi-hero spin-border spin-border-loud'}
        style={{ '--kpi-delay': '0.08s' } as CSSProperties}
      >
        <SpinRim />
        <CoverageRing percent={shownPercent} lossPercent={loss.percent} active={active} />
        <AnimatedCounter className="kpi-value type-num" value={shownPercent} suffix="%" />
        <div className="kpi-label">Déjà classés {poolName(stats.pool)}</div>
        <div className="kpi-hint">{heroHint}</div>
        {stats.lossCount > 0 ? (
          <div className="kpi-loss">
            {loss.percent}% de perte{lossParts ? ` · ${lossParts}` : ''}
          </div>
        ) : excluded > 0 ? (
          <div className="kpi-loss is-clear">
            <strong>0%</strong> de perte dans la barre · {excluded} exclu{plural(excluded)} · Annuler pour recompter
          </div>
        ) : null}
      </div>
      <KpiTile label="Titres comptés" value={stats.pool || scan.fileCount} hint={countedHint} delay={1} />
      <KpiTile
        label="Dossiers à créer"
        value={folderCount}
        hint={u > 0 ? `${u} titre${plural(u)} encore sans genre` : 'Tous les titres ont un dossier'}
        delay={2}
      />
      {stats.lossCount > 0 ? (
        <KpiTile label="Perte" tone="danger" value={stats.lossCount} hint={`${loss.percent}% · ${lossParts}`} delay={3} />
      ) : excluded > 0 ? (
        <KpiTile
          label="Exclus"
          value={excluded}
          hint={`${stats.excludedParts.join(' · ')} · Annuler pour recompter`}
          delay={3}
        />
      ) : (
        <KpiTile label="Genres détectés" value={genreCount} hint="Groupes proposés dans le plan" delay={3} />
      )}
    </section>
  );
}

/** "Que faire ensuite ?": the next step the summary points to, and the buttons that take it. */
export function CommandDeck() {
  const p = { ...useShownPart('summary'), ...useScreenPart('steps') };
  const { scan, folderCount, duplicateCount } = p;
  const withoutGenre = scan.unknownCount;
  const fileCount = scan.fileCount;
  let note: string;
  if (withoutGenre > 0)
    note = p.allWithoutGenre
      ? 'Beaucoup de titres sans genre (souvent des dumps YouTube). Lance d’abord la détection auto, puis classe manuellement ce qui reste.'
      : 'Certains titres n’ont pas de genre clair. Complète automatiquement, puis range le reste à la main si besoin.';
  else if (folderCount === 0)
    note = 'Aucun dossier genre prêt. Classe d’abord des titres (hors « Sans genre » / « Illisible »), puis importe.';
  else
    note =
      `Prêt à importer : ${folderCount} dossier${plural(folderCount)} genre · ${fileCount} titre${plural(fileCount)}` +
      (duplicateCount > 0 ? ` · ${duplicateCount} doublon${plural(duplicateCount)} ignoré${plural(duplicateCount)}` : '') +
      '. Tu choisiras où créer la bibliothèque triée sur ton PC.';
  const summary = scanSummary(p.stats.pool || fileCount, p.shownPercent, withoutGenre, p.stats.lossCount);
  const busy = p.busy !== null;
  const importBlocked = p.allWithoutGenre || folderCount === 0 || p.importCount === 0;
  const importTitle = p.allWithoutGenre || folderCount === 0
    ? 'Classe d’abord des titres dans des genres avant d’importer'
    : p.importCount === 0
      ? 'Tout est exclu — décoche une catégorie de nettoyage'
      : 'Choisir un dossier et créer l’arborescence par genre sur ton PC';

  return (
    <section className="command-deck panel spin-border spin-border-mid" aria-labelledby="local-deck-title">
      <SpinRim />
      <h2 className="command-deck-title" id="local-deck-title">
        Que faire ensuite ?
      </h2>
      <p className="command-deck-note">{note}</p>
      <p className="command-deck-hint">{summary.body}</p>
      <div className="command-deck-actions">
        {withoutGenre > 0 ? (
          <>
            <button type="button" className="btn-accent" disabled={busy} onClick={p.onDetect}>
              Deviner les genres automatiquement
              <Tooltip text="Cherche les genres via Spotify, noms de fichiers, iTunes / Deezer. Ne déplace aucun fichier." side="bottom" />
            </button>
            <button type="button" className="btn-ghost" disabled={busy} onClick={p.onTriage}>
              Classer manuellement ({withoutGenre})
              <Tooltip text="Range un par un les titres encore sans genre" side="bottom" />
            </button>
          </>
        ) : null}
        <button type="button" className="btn-primary" disabled={busy || importBlocked} title={importTitle} onClick={p.onOrganize}>
          {p.busy === 'organize' ? 'Écriture sur le disque…' : `Importer le tri (${folderCount} dossiers · ${p.importCount})`}
          <Tooltip text="Explique le process, crée un dossier où tu veux, puis copie ou déplace les titres" side="bottom" />
        </button>
      </div>
      <ul className="local-note">
        <li>
          <strong>Importer le tri</strong> = créer les dossiers genre où tu veux sur le PC.
        </li>
        <li>
          <strong>Copier</strong> (recommandé) laisse les originaux intacts.
        </li>
        <li>
          <strong>Actualiser l’analyse</strong> = relire le dossier sans écrire.
        </li>
      </ul>
    </section>
  );
}
