import { type CSSProperties, useMemo } from 'react';
import { cutLabel, duplicateKeeperByPath, duplicateLabel, isCutAt3, isUnmarkedCut } from '../../lib/duplicates';
import { unknownGenre, unreadGenre } from '../../lib/exclusion';
import { plural } from '../../lib/french';
import {
  artistCounts,
  artistLabel,
  folderBar,
  folderShare,
  formatTrackDuration,
  sameArtist,
  sortPlanTracks,
  trackName,
  trackSortKeys,
  type FolderSort,
  type TrackSortKey,
} from '../../lib/localPlan';
import { displayPath } from '../../lib/paths';
import type { GenreGroup, Track } from '../../lib/records';
import { PushFillBar, SpinRim, VirtualList } from '../../widgets';
import { useScreenPart } from './LocalScreenContext';

const shownTrackLimit = 100;
const folderSorts: { sort: FolderSort; label: string; title: string }[] = [
  { sort: 'count', label: 'Plus fournis', title: 'Trier les dossiers du plus rempli au moins rempli' },
  { sort: 'name', label: 'A → Z', title: 'Trier les dossiers par ordre alphabétique' },
];
const chipLimit = 12;

type RowProps = {
  group: GenreGroup;
  index: number;
  active: boolean;
  live: boolean;
  maxCount: number;
  totalFiles: number;
  warn?: boolean;
  skip?: boolean;
  pendingCount?: number;
  onSelect: () => void;
};

export function FolderRow({ group, index, active, live, maxCount, totalFiles, warn, skip, pendingCount = 0, onSelect }: RowProps) {
  const count = group.tracks.length;
  const share = folderShare(count, totalFiles);
  const bar = folderBar(count, maxCount);
  const special =
    warn || skip || group.genre === unknownGenre || group.genre === unreadGenre || group.folder === cutLabel || group.folder === duplicateLabel;
  const name = group.folder === cutLabel || group.folder === duplicateLabel ? group.genre : group.folder;
  const meta = skip
    ? 'Exclus du tri, du comptage et de l’import'
    : warn && pendingCount > 0
      ? `${pendingCount} encore dans d’autres dossiers (vue, pas dossier disque)`
      : warn
        ? 'Isolés dans le plan · durée pile 3:00'
        : `${share}% de la bibliothèque`;
  const cls = ['folder-row', active && 'is-active', special && 'is-special', warn && 'is-warn', skip && 'is-skip'].filter(Boolean).join(' ');
  return (
    <button
      type="button"
      className={cls}
      style={{ '--i': Math.min(index, 12) } as CSSProperties}
      aria-pressed={active}
      title={
        skip
          ? 'Copies du même morceau — exclues du comptage et de l’import'
          : warn
            ? 'Fichiers qui durent exactement 3:00 — souvent des téléchargements incomplets'
            : undefined
      }
      onClick={onSelect}
    >
      {active ? <span className="folder-light" aria-hidden="true" /> : null}
      <span className="folder-name">{displayPath(name)}</span>
      {!special ? <span className="folder-path">/{displayPath(group.folder)}</span> : null}
      <span className="folder-count type-num">{count}</span>
      <span className="folder-meta">{meta}</span>
      <PushFillBar value={bar} active={live} />
    </button>
  );
}

/** The open folder's tracks, or an artist's across the plan, with the isolation of the 3:00 ones. */
export function FolderDetail({ group }: { group: GenreGroup }) {
  const p = useScreenPart('tracks');
  const { artistFilter, libraryTracks } = p;
  const cutView = group.folder === cutLabel;
  const duplicateView = group.folder === duplicateLabel;
  const keepers = useMemo(
    () => (duplicateView ? duplicateKeeperByPath(libraryTracks) : new Map<string, Track>()),
    [duplicateView, libraryTracks],
  );
  const artists = useMemo(() => artistCounts(group.tracks), [group.tracks]);
  const shown = useMemo(() => {
    const source = artistFilter ? (cutView || duplicateView ? group.tracks : p.planTracks) : group.tracks;
    const picked = artistFilter ? source.filter((t) => sameArtist(artistLabel(t), artistFilter)) : source;
    return sortPlanTracks(picked, p.trackSortKey);
  }, [artistFilter, cutView, duplicateView, group.tracks, p.planTracks, p.trackSortKey]);
  const pendingHere = useMemo(() => shown.filter(isUnmarkedCut), [shown]);
  const rows = shown.slice(0, shownTrackLimit);
  const n = shown.length;
  const pending = p.pendingIsolateCount;

  const kicker = duplicateView
    ? 'Copies écartées — pas un dossier disque'
    : cutView
      ? pending > 0
        ? 'Vue durée — pas encore un dossier disque'
        : 'Dossier réel dans le plan'
      : artistFilter
        ? 'Artiste détecté'
        : 'Dossier du plan';
  const heading = duplicateView ? 'Doublons' : cutView ? 'Coupés à 3:00' : (artistFilter ?? displayPath(group.folder));
  const pathTitle = duplicateView
    ? 'Même morceau en plusieurs fichiers — le meilleur exemplaire reste classé'
    : cutView
      ? 'Durée exacte 3:00 — souvent un téléchargement / rip incomplet'
      : artistFilter
        ? `Tous les titres de ${artistFilter} dans la bibliothèque`
        : `Sera créé sous la destination à l’import : ${displayPath(group.folder)}`;
  const pathText = duplicateView
    ? 'Exclus du comptage et de l’import — ils ne seront pas copiés'
    : cutView
      ? pending > 0
        ? `${pending} encore classés dans un genre · isole-les ou coche l’option à l’import`
        : 'Isolés dans le plan · dossier « Coupés à 3:00 » à l’import'
      : artistFilter
        ? `Bibliothèque · ${n} titre${plural(n)}`
        : `À l’import → …/${displayPath(group.folder)}`;

  function artistColumn(t: Track): string {
    const who = artistLabel(t);
    let text: string;
    if (duplicateView) {
      const keeper = keepers.get(t.path);
      text = `${who} · ${keeper ? `copie de ${keeper.fileName}` : 'copie'}`;
    } else if (cutView) text = `${who} · ${isUnmarkedCut(t) ? displayPath(t.folder) : 'isolé'}`;
    else if (artistFilter) text = t.album?.trim() ? `${t.genre} · ${t.album.trim()}` : t.fileName;
    else text = who;
    if (t.durationSecs != null) text += ` · ${formatTrackDuration(t.durationSecs)}${isCutAt3(t.durationSecs) ? ' ⚠' : ''}`;
    return text;
  }

  function renderTrack(t: Track, i: number) {
    const pendingRow = cutView && isUnmarkedCut(t);
    return (
      <div className={cutView ? 'track-row is-cut' : 'track-row'} style={{ '--i': Math.min(i, 16) } as CSSProperties}>
        <button type="button" className="track-play" aria-label={`Écouter ${trackName(t)}`} onClick={() => p.onPreview(t, shown)}>
          ▶
        </button>
        <span className="track-title" onClick={() => p.onPreview(t, shown)}>
          {trackName(t)}
        </span>
        <span className="track-tags">
          {t.bpm != null ? <span className="chip">{t.bpm} BPM</span> : null}
          {t.musicalKey ? <span className="chip">{t.musicalKey}</span> : null}
        </span>
        <span className="track-artist">{artistColumn(t)}</span>
        <span className="track-file">{cutView ? (isUnmarkedCut(t) ? displayPath(t.folder) : cutLabel) : t.fileName}</span>
        {pendingRow ? (
          <button
            type="button"
            className="btn-ghost btn-sm"
            title="Retirer des dossiers genre — uniquement dans Coupés à 3:00"
            onClick={() => p.onIsolate([t.path])}
          >
            Isoler
          </button>
        ) : null}
      </div>
    );
  }

  return (
    <section className="folder-detail panel spin-border spin-border-soft" aria-label={heading}>
      <SpinRim />
      <p className="folder-detail-kicker eyebrow">{kicker}</p>
      <h3 className="folder-detail-title">{heading}</h3>
      <p className="folder-detail-path" title={pathTitle}>
        {pathText}
      </p>
      <p className="folder-detail-text">
        <span>
          {n} titre{plural(n)}
        </span>
        {artistFilter ? (
          <button type="button" className="btn-link" onClick={() => p.onArtistFilter(null)}>
            Tout afficher
          </button>
        ) : (
          <span>
            {' · '}
            {artists.length} artiste{plural(artists.length)}
          </span>
        )}
      </p>
      <div className="artist-chips" role="group" aria-label="Artistes du dossier">
        {artists.slice(0, chipLimit).map(({ artist, count }) => (
          <button
            key={artist}
            type="button"
            className="artist-chip chip"
            aria-pressed={artistFilter !== null && sameArtist(artistFilter, artist)}
            title={`Voir les titres de ${artist}`}
            onClick={() => p.onArtistFilter(artistFilter !== null && sameArtist(artistFilter, artist) ? null : artist)}
          >
            {artist} <span className="type-num">{count}</span>
          </button>
        ))}
      </div>
      {cutView ? (
        <div className="truncated-banner note">
          <p>
            Ces fichiers affichent exactement <strong>3:00</strong>. Beaucoup sont coupés au milieu. Cette liste est une{' '}
            <strong>vue</strong> : pour un vrai dossier sur le disque, isole-les ici ou coche l’option à l’import (« Coupés à
            3:00 »).
          </p>
          {pendingHere.length > 0 ? (
            <button type="button" className="truncated-isolate btn-accent btn-sm" onClick={() => p.onIsolate(pendingHere.map((t) => t.path))}>
              {artistFilter
                ? `Isoler ${pendingHere.length} titre${plural(pendingHere.length)} de ${artistFilter}`
                : `Retirer des autres dossiers (${pendingHere.length})`}
            </button>
          ) : null}
          {pending === 0 ? <p>Tous ces titres sont déjà uniquement dans « Coupés à 3:00 ».</p> : null}
        </div>
      ) : null}
      {duplicateView ? (
        <p className="note">
          Même morceau en plusieurs fichiers (titre / artiste, ou nom presque identique). On garde le{' '}
          <strong>meilleur exemplaire</strong> (qualité, tags, durée) dans le plan. Ces copies sont <strong>hors comptage</strong> et{' '}
          <strong>ne seront pas importées</strong>.
        </p>
      ) : null}
      <div className="track-head">
        <span className="field-label">Trier</span>
        <div className="sort-toggle" role="group" aria-label="Tri des titres">
          {trackSortKeys.map(({ key, label }) => (
            <button
              key={key}
              type="button"
              className="sort-toggle-btn"
              aria-pressed={p.trackSortKey === key}
              onClick={() => p.onTrackSort(key)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      <VirtualList
        className="track-table"
        items={rows}
        rowHeight={52}
        threshold={30}
        style={{ maxHeight: 520 }}
        itemKey={(t) => t.path}
        renderItem={renderTrack}
      />
      {n === 0 ? <p className="folder-detail-foot">Aucun titre pour cet artiste.</p> : null}
      {n > shownTrackLimit ? (
        <p className="folder-detail-foot">
          + {n - shownTrackLimit} autres titres{artistFilter ? ' pour cet artiste' : ' dans ce dossier'}
        </p>
      ) : null}
    </section>
  );
}


/** The plan of folders beside the open folder, as the screen's plan view holds them. */
export function PlanWorkspace({ live }: { live: boolean }) {
  const p = useScreenPart('folders');
  const { pendingIsolateCount, onArtistFilter, onTrackSort } = useScreenPart('tracks');
  const selected = p.selectedGroup?.folder ?? null;
  const specials: { group: GenreGroup; warn: boolean; sort: TrackSortKey }[] = [];
  if (p.cutGroup) specials.push({ group: p.cutGroup, warn: true, sort: 'duration' });
  if (p.duplicateGroup) specials.push({ group: p.duplicateGroup, warn: false, sort: 'title' });
  return (
    <div className="plan-workspace">
      <section className="plan-panel panel spin-border spin-border-soft" aria-label="Plan des dossiers">
        <SpinRim />
        <div className="plan-head">
          <h2 className="plan-title">Plan des dossiers</h2>
          <div className="plan-tools">
            <input
              className="field"
              type="search"
              placeholder="Rechercher un genre…"
              aria-label="Rechercher un genre dans le plan"
              value={p.planSearch}
              onChange={(event) => p.onSearch(event.target.value)}
            />
            <div className="sort-toggle" role="group" aria-label="Tri des dossiers">
              {folderSorts.map(({ sort, label, title }) => (
                <button
                  key={sort}
                  type="button"
                  className="sort-toggle-btn"
                  aria-pressed={p.folderSort === sort}
                  title={title}
                  onClick={() => p.onFolderSort(sort)}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
        </div>
        <div className="plan-list">
          {specials.map(({ group, warn, sort }, i) => (
            <FolderRow
              key={group.folder}
              group={group}
              index={i}
              active={selected === group.folder}
              live={live}
              maxCount={p.maxCount}
              totalFiles={p.fileCount}
              warn={warn}
              skip={!warn}
              pendingCount={warn ? pendingIsolateCount : 0}
              onSelect={() => {
                p.onSelect(group.folder);
                onArtistFilter(null);
                onTrackSort(sort);
              }}
            />
          ))}
          {p.visibleFolders.length ? (
            <VirtualList
              items={p.visibleFolders}
              rowHeight={88}
              threshold={24}
              style={{ maxHeight: 640 }}
              itemKey={(g) => g.folder}
              renderItem={(g, i) => (
                <FolderRow
                  group={g}
                  index={i}
                  active={selected === g.folder}
                  live={live}
                  maxCount={p.maxCount}
                  totalFiles={p.fileCount}
                  onSelect={() => p.onSelect(g.folder)}
                />
              )}
            />
          ) : (
            <p className="plan-empty">Aucun genre pour ce filtre.</p>
          )}
        </div>
      </section>
      {p.selectedGroup ? (
        <FolderDetail key={p.selectedGroup.folder} group={p.selectedGroup} />
      ) : (
        <p className="plan-empty">Sélectionne un dossier à gauche.</p>
      )}
    </div>
  );
}
