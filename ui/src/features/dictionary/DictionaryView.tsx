// The artist dictionary screen as a person sees it. Each piece reads the part of the screen it
// shows (`useScreenPart`): the dump and its profile, the tree's open parents, the table, or the
// selected artist and the guide. Off screen (`live` false) the tree, table and canvas are not drawn.
import { useRef, useState, type KeyboardEvent } from 'react';
import { isDesktop } from '../../core/bridge';
import {
  countLine,
  crumbsHint,
  dictionarySortKeys,
  formatSyncedAt,
  genreCellText,
  isPending,
  pendingLabel,
  showMoreText,
  tableTitle,
  type DictionarySortKey,
} from '../../lib/dictionary';
import { plural } from '../../lib/french';
import type { SpotifyProfile } from '../../lib/profiles';
import { DictionarySkeleton, OrbitCanvas, PushFillBar, SelectField, Tooltip } from '../../widgets';
import { ArtistCard } from './ArtistCard';
import { DictionaryScreenProvider, useScreenPart } from './DictionaryScreenContext';
import { allArtists as all } from './useDictionaryScreen';

export function DictionaryView({ onOpenSpotify, live = true }: { onOpenSpotify: () => void; live?: boolean }) {
  return (
    <DictionaryScreenProvider>
      <DictionaryPage onOpenSpotify={onOpenSpotify} live={live} />
    </DictionaryScreenProvider>
  );
}

function DictionaryPage({ onOpenSpotify, live }: { onOpenSpotify: () => void; live: boolean }) {
  const { dump, loading, error, entries } = useScreenPart('dump');
  if (loading && !dump) return <DictionarySkeleton />;
  return (
    <div className="knowledge" aria-busy={loading || undefined}>
      <TopBar />
      {loading ? <p className="note">Mise à jour du dictionnaire…</p> : null}
      <Guide />
      {!isDesktop ? <p className="note">Ouvre Tunegrove en app bureau pour lire la base enregistrée sur le disque.</p> : null}
      {error ? <p className="error-line">{error}</p> : null}
      {/* Off screen the dictionary stays loaded; its canvas, tree and table wait to be seen. */}
      {live && dump && !entries.length ? <EmptyDictionary onOpenSpotify={onOpenSpotify} /> : null}
      {live && entries.length ? (
        <>
          <Summary />
          <Crumbs />
          <div className="knowledge-board">
            <GenrePane />
            <ArtistPane />
            <CardPane />
          </div>
        </>
      ) : null}
    </div>
  );
}

const profileLabel = (p: SpotifyProfile) => (p.displayName ? `${p.name} · ${p.displayName}` : p.name);

function TopBar() {
  const { loading, profiles, activeProfile, switchProfile, refresh } = useScreenPart('dump');
  const { guideOpen, toggleGuide } = useScreenPart('selection');
  return (
    <header className="stage-top">
      <p className="eyebrow">Module Savoir</p>
      <h1 className="stage-title">Dictionnaire d’artistes</h1>
      <p className="stage-lede">
        Dictionnaire du <strong>profil Spotify actif</strong>
        {activeProfile ? ` (${activeProfile.name})` : ''}. Chaque profil a sa propre mémoire — change de compte pour explorer un
        autre goût.
      </p>
      <div className="stage-tools">
        {profiles.length ? (
          <SelectField
            label="Profil Spotify"
            value={activeProfile?.id ?? ''}
            disabled={loading}
            title="Changer de profil = changer de dictionnaire"
            onChange={(e) => void switchProfile(e.target.value)}
          >
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {profileLabel(p)}
              </option>
            ))}
          </SelectField>
        ) : null}
        <button type="button" className="btn-ghost" onClick={toggleGuide}>
          {guideOpen ? 'Masquer le guide' : 'Comment ça marche'}
        </button>
        <button type="button" className="btn-primary" disabled={loading} onClick={() => void refresh()}>
          {loading ? 'Chargement…' : 'Rafraîchir'}
          <Tooltip text="Relit la base du profil actif (ignore le cache)" />
        </button>
      </div>
    </header>
  );
}

function Guide() {
  const { guideOpen } = useScreenPart('selection');
  const { figures } = useScreenPart('dump');
  if (!guideOpen) return null;
  return (
    <section className="knowledge-guide" aria-label="Guide d’utilisation">
      <p className="knowledge-guide-step">
        <strong>1 · Remplir</strong>
        Spotify → importer les likes → éventuellement « Compléter les genres ».
      </p>
      <p className="knowledge-guide-step">
        <strong>2 · Explorer</strong>
        Gauche : genre ▸ sous-genre. Centre : liste triable. Droite : fiche.
      </p>
      <p className="knowledge-guide-step">
        <strong>3 · Profiter</strong>
        Un artiste classé ici range ses titres quand tu analyses dans Mes fichiers.
      </p>
      {figures.pending > 0 ? (
        <p className="note">
          {figures.pending} encore « À classer » — le complément Spotify monte la couverture ({figures.coverage}% aujourd’hui).
        </p>
      ) : null}
    </section>
  );
}

function EmptyDictionary({ onOpenSpotify }: { onOpenSpotify: () => void }) {
  return (
    <section className="knowledge-empty empty-state">
      <OrbitCanvas labels={['ARTIST', 'GENRE', 'SPOTIFY', 'WAIT', 'FILL']} height={160} />
      <h2 className="empty-title">Dictionnaire vide</h2>
      <p className="empty-text">
        Va dans <strong>Spotify</strong>, connecte ton compte et importe tes likes. Cette page se remplira toute seule.
      </p>
      <button type="button" className="btn-primary" onClick={onOpenSpotify}>
        Ouvrir Spotify
      </button>
    </section>
  );
}

function Summary() {
  const { dump, figures, tree } = useScreenPart('dump');
  const { filter, setFilter } = useScreenPart('table');
  return (
    <section className="knowledge-summary">
      <div className="knowledge-state">
        <h2 className="knowledge-pane-title">État de la base</h2>
        <p>
          Couverture genres <span className="type-num">{figures.coverage}%</span>
        </p>
        <PushFillBar value={figures.coverage} />
        <p className="note">
          {figures.classified} classés · {figures.pending} à compléter · {tree.length} genres · {figures.subCount} sous-genres
        </p>
      </div>
      <button type="button" className={`knowledge-card${filter.kind === 'all' ? ' is-active' : ''}`} onClick={() => setFilter(all)}>
        <span className="field-label">Toute la base</span>
        <span className="knowledge-card-value">{figures.all}</span>
      </button>
      <button
        type="button"
        className={`knowledge-card${filter.kind === 'open' ? ' is-active' : ''}`}
        disabled={figures.pending === 0}
        onClick={() => setFilter({ kind: 'open' })}
      >
        <span className="field-label">{pendingLabel}</span>
        <span className="knowledge-card-value">{figures.pending}</span>
      </button>
      <div className="knowledge-card">
        <span className="field-label">Compte</span>
        <span className="knowledge-card-value">{dump?.displayName?.trim() || '—'}</span>
        {dump?.syncedAt ? <span className="note">Sync {formatSyncedAt(dump.syncedAt)}</span> : null}
      </div>
    </section>
  );
}

function Crumbs() {
  const { filter, rows, setFilter } = useScreenPart('table');
  const { figures } = useScreenPart('dump');
  const here =
    filter.kind === 'all' ? (
      <button type="button" onClick={() => setFilter(all)}>
        Toute la base
      </button>
    ) : filter.kind === 'open' ? (
      <button type="button" onClick={() => setFilter({ kind: 'open' })}>
        {pendingLabel}
      </button>
    ) : filter.kind === 'parent' ? (
      <button type="button" onClick={() => setFilter(filter)}>
        {filter.parent}
      </button>
    ) : (
      <>
        <button type="button" onClick={() => setFilter({ kind: 'parent', parent: filter.parent })}>
          {filter.parent}
        </button>
        <span aria-hidden="true">/</span>
        <span>{filter.sub}</span>
      </>
    );
  return (
    <div className="knowledge-crumbs">
      <nav aria-label="Position dans le dictionnaire">
        <button type="button" onClick={() => setFilter(all)}>
          Dictionnaire
        </button>
        <span aria-hidden="true">/</span>
        {here}
      </nav>
      <span>{crumbsHint(filter, rows.length, figures)}</span>
    </div>
  );
}

function GenrePane() {
  const { openAll, closeAll } = useScreenPart('tree');
  const { search, searching, setSearch } = useScreenPart('table');
  return (
    <section className="knowledge-pane">
      <h2 className="knowledge-pane-title">1 · Genres</h2>
      <p className="note">▸ ouvre les sous-genres</p>
      <div className="stage-tools">
        <button type="button" className="btn-ghost btn-sm" onClick={openAll}>
          Tout ouvrir
        </button>
        <button type="button" className="btn-ghost btn-sm" onClick={closeAll}>
          Replier
        </button>
      </div>
      <input
        className="field"
        type="search"
        value={search}
        placeholder="Chercher un artiste ou un genre…"
        aria-label="Filtrer artistes et genres"
        onChange={(e) => setSearch(e.target.value)}
      />
      {searching ? (
        <button type="button" className="btn-link" onClick={() => setSearch('')}>
          Effacer le filtre « {search} »
        </button>
      ) : null}
      <GenreTree />
    </section>
  );
}

const nodeClass = (active: boolean, sub = false) => `knowledge-node${sub ? ' is-sub' : ''}${active ? ' is-active' : ''}`;

function GenreTree() {
  const { tree, figures } = useScreenPart('dump');
  const { openParents, toggle } = useScreenPart('tree');
  const { filter, setFilter } = useScreenPart('table');
  return (
    <ul className="knowledge-tree" aria-label="Arbre des genres">
      <li>
        <button type="button" className={nodeClass(filter.kind === 'all')} onClick={() => setFilter(all)}>
          <span aria-hidden="true" />
          <span>Tous les artistes</span>
          <span className="knowledge-node-count">{figures.all}</span>
        </button>
      </li>
      {figures.pending > 0 ? (
        <li>
          <button type="button" className={nodeClass(filter.kind === 'open')} onClick={() => setFilter({ kind: 'open' })}>
            <span aria-hidden="true" />
            <span className="knowledge-pending">{pendingLabel}</span>
            <span className="knowledge-node-count">{figures.pending}</span>
          </button>
        </li>
      ) : null}
      {tree.map((p) => {
        const open = openParents.has(p.parent);
        const active = filter.kind === 'parent' && filter.parent === p.parent;
        return (
          <li key={p.parent}>
            <div className={nodeClass(active)} onDoubleClick={() => p.subs.length && toggle(p.parent)}>
              <button
                type="button"
                className={`knowledge-twist${open ? ' is-open' : ''}`}
                aria-label={open ? `Replier ${p.parent}` : `Déplier les sous-genres de ${p.parent}`}
                aria-expanded={open}
                onClick={() => toggle(p.parent)}
              >
                ▸
              </button>
              <button type="button" className="knowledge-node-label" onClick={() => setFilter({ kind: 'parent', parent: p.parent })}>
                <span>{p.parent}</span>{' '}
                <span className="knowledge-node-count">
                  {p.subs.length} sous-genre{plural(p.subs.length)}
                </span>
              </button>
              <span className="knowledge-node-count">{p.count}</span>
            </div>
            {open ? (
              <ul className="knowledge-tree">
                {p.subs.map((s) => {
                  const subActive = filter.kind === 'sub' && filter.parent === p.parent && filter.sub === s.sub;
                  return (
                    <li key={s.sub}>
                      <button
                        type="button"
                        className={nodeClass(subActive, true)}
                        onClick={() => setFilter({ kind: 'sub', parent: p.parent, sub: s.sub })}
                      >
                        <span aria-hidden="true" />
                        <span>{s.sub === p.parent ? `Général · ${s.sub}` : s.sub}</span>
                        <span className="knowledge-node-count">{s.count}</span>
                      </button>
                    </li>
                  );
                })}
              </ul>
            ) : null}
          </li>
        );
      })}
    </ul>
  );
}

const columns: readonly [string, DictionarySortKey][] = [
  ['Artiste', 'name'],
  ['Dossier', 'sub'],
  ['Likes', 'likes'],
];

function ArtistPane() {
  const { filter, rows, searching, sortKey, remaining, setSortKey, showMore, setSearch, setFilter } = useScreenPart('table');
  return (
    <section className="knowledge-pane">
      <h2 className="knowledge-pane-title">2 · Artistes</h2>
      <h3 className="knowledge-artist-target">{tableTitle(filter)}</h3>
      <p className="note">{countLine(rows.length, searching, sortKey)}</p>
      <div className="sort-toggle" role="group" aria-label="Trier les artistes">
        {dictionarySortKeys.map(({ key, label }) => (
          <button key={key} type="button" className="sort-toggle-btn" aria-pressed={sortKey === key} onClick={() => setSortKey(key)}>
            {label}
          </button>
        ))}
      </div>
      {rows.length ? (
        <ArtistTable />
      ) : (
        <div className="knowledge-empty">
          <p className="empty-title">Aucun artiste ici</p>
          <p className="empty-text">
            {searching ? 'Élargis ou efface le filtre de recherche.' : 'Choisis un autre genre à gauche, ou toute la base.'}
          </p>
        </div>
      )}
      {remaining > 0 ? (
        <button type="button" className="btn-ghost btn-sm" onClick={showMore}>
          {showMoreText(remaining)}
        </button>
      ) : null}
      {searching || filter.kind !== 'all' ? (
        <button
          type="button"
          className="btn-link"
          onClick={() => {
            setSearch('');
            setFilter(all);
          }}
        >
          Revenir à toute la base
        </button>
      ) : null}
    </section>
  );
}

// The keys that move the focus through the rows, each to the index it reaches.
const rowMoves: Record<string, (at: number, last: number) => number> = {
  ArrowDown: (at, last) => Math.min(at + 1, last),
  ArrowUp: (at) => Math.max(at - 1, 0),
  Home: () => 0,
  End: (_, last) => last,
  PageDown: (at, last) => Math.min(at + 10, last),
  PageUp: (at) => Math.max(at - 10, 0),
};

/**
 * The rows are one tab stop, the artist shown: inside, the arrows, Home, End and the page keys
 * move the focus and Enter or Space shows the focused artist, as a click does; once the focus
 * leaves the rows, the stop is the artist shown again.
 */
function ArtistTable() {
  const { shownRows, sortKey, setSortKey } = useScreenPart('table');
  const { selected, selectArtist } = useScreenPart('selection');
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const stop = shownRows.some((r) => r.key === focusKey) ? focusKey : (selected?.key ?? shownRows[0]?.key);

  const onKeyDown = (event: KeyboardEvent<HTMLTableRowElement>, at: number) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      selectArtist(shownRows[at].key);
      return;
    }
    const move = rowMoves[event.key];
    if (!move) return;
    event.preventDefault();
    const next = move(at, shownRows.length - 1);
    setFocusKey(shownRows[next].key);
    body.current?.rows[next]?.focus();
  };

  return (
    <table className="knowledge-table" role="grid" aria-label="Artistes" aria-readonly="true">
      <thead>
        <tr>
          {columns.map(([label, key]) => (
            <th key={key} aria-sort={sortKey === key ? (key === 'likes' ? 'descending' : 'ascending') : undefined}>
              <button type="button" className={sortKey === key ? 'is-active' : undefined} onClick={() => setSortKey(key)}>
                {label}
              </button>
            </th>
          ))}
        </tr>
      </thead>
      <tbody
        ref={body}
        onBlur={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget)) setFocusKey(null);
        }}
      >
        {shownRows.map(({ key, artist }, at) => (
          <tr
            key={key}
            className={selected?.key === key ? 'is-active' : undefined}
            tabIndex={key === stop ? 0 : -1}
            aria-selected={selected?.key === key}
            onFocus={() => setFocusKey(key)}
            onClick={() => selectArtist(key)}
            onKeyDown={(event) => onKeyDown(event, at)}
          >
            <td>{artist.name}</td>
            <td className={isPending(artist) ? 'knowledge-pending' : undefined}>{genreCellText(artist)}</td>
            <td className="knowledge-likes">{artist.likes}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function CardPane() {
  const { selected } = useScreenPart('selection');
  const { setFilter } = useScreenPart('table');
  return (
    <section className="knowledge-pane knowledge-pane-detail">
      <h2 className="knowledge-pane-title">3 · Fiche</h2>
      {selected ? (
        <ArtistCard
          key={selected.key}
          artist={selected.artist}
          onOpenParent={(parent) => setFilter(parent ? { kind: 'parent', parent } : { kind: 'open' })}
          onOpenSub={(parent, sub) => setFilter({ kind: 'sub', parent, sub })}
        />
      ) : (
        <div className="knowledge-empty">
          <p className="empty-title">Sélectionne un artiste</p>
          <p className="empty-text">Clique une ligne du tableau pour voir le genre, le sous-genre et l’utilité pour tes MP3.</p>
        </div>
      )}
    </section>
  );
}
