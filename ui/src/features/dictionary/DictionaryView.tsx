// The artist dictionary screen as a person sees it, laid out over `useDictionaryScreen`, which
// holds its state and flows. Off screen (`live` false) the tree, table and canvas are not drawn.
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
  type DictionaryFilter,
  type DictionaryParent,
} from '../../lib/dictionary';
import { plural } from '../../lib/french';
import type { SpotifyProfile } from '../../lib/profiles';
import { DictionarySkeleton, OrbitCanvas, PushFillBar, SelectField, Tooltip } from '../../widgets';
import { ArtistCard } from './ArtistCard';
import { allArtists, useDictionaryScreen } from './useDictionaryScreen';

const all = allArtists;

function Crumbs({ filter, hint, setFilter }: { filter: DictionaryFilter; hint: string; setFilter: (f: DictionaryFilter) => void }) {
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
      <span>{hint}</span>
    </div>
  );
}

type TreeProps = {
  tree: DictionaryParent[];
  total: number;
  pending: number;
  filter: DictionaryFilter;
  openParents: Set<string>;
  setFilter: (f: DictionaryFilter) => void;
  toggle: (parent: string) => void;
};

function GenreTree({ tree, total, pending, filter, openParents, setFilter, toggle }: TreeProps) {
  const node = (active: boolean, sub = false) => `knowledge-node${sub ? ' is-sub' : ''}${active ? ' is-active' : ''}`;
  return (
    <ul className="knowledge-tree" aria-label="Arbre des genres">
      <li>
        <button type="button" className={node(filter.kind === 'all')} onClick={() => setFilter(all)}>
          <span aria-hidden="true" />
          <span>Tous les artistes</span>
          <span className="knowledge-node-count">{total}</span>
        </button>
      </li>
      {pending > 0 ? (
        <li>
          <button type="button" className={node(filter.kind === 'open')} onClick={() => setFilter({ kind: 'open' })}>
            <span aria-hidden="true" />
            <span className="knowledge-pending">{pendingLabel}</span>
            <span className="knowledge-node-count">{pending}</span>
          </button>
        </li>
      ) : null}
      {tree.map((p) => {
        const open = openParents.has(p.parent);
        const active = filter.kind === 'parent' && filter.parent === p.parent;
        return (
          <li key={p.parent}>
            <div className={node(active)} onDoubleClick={() => p.subs.length && toggle(p.parent)}>
              <button
                type="button"
                className={`knowledge-twist${open ? ' is-open' : ''}`}
                aria-label={open ? `Replier ${p.parent}` : `Déplier les sous-genres de ${p.parent}`}
                aria-expanded={open}
                onClick={() => toggle(p.parent)}
              >
                ▸
              </button>
              <button type="button" onClick={() => setFilter({ kind: 'parent', parent: p.parent })}>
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
                        className={node(subActive, true)}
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

export function DictionaryView({ onOpenSpotify, live = true }: { onOpenSpotify: () => void; live?: boolean }) {
  const {
    dump,
    loading,
    error,
    search,
    sortKey,
    filter,
    openParents,
    guideOpen,
    profiles,
    activeProfile,
    entries,
    tree,
    figures,
    rows,
    shownRows,
    selected,
    searching,
    switchProfile,
    setFilter,
    setSearch,
    setSortKey,
    toggle,
    ...act
  } = useDictionaryScreen();

  if (loading && !dump) return <DictionarySkeleton />;

  const profileLabel = (p: SpotifyProfile) => (p.displayName ? `${p.name} · ${p.displayName}` : p.name);

  return (
    <div className="knowledge" aria-busy={loading || undefined}>
      <header className="stage-top">
        <p className="eyebrow">Module Savoir</p>
        <h1 className="stage-title">Dictionnaire d’artistes</h1>
        <p className="stage-lede">
          Dictionnaire du <strong>profil Spotify actif</strong>
          {activeProfile ? ` (${activeProfile.name})` : ''}. Chaque profil a sa propre mémoire — change de compte pour explorer
          un autre goût.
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
          <button type="button" className="btn-ghost" onClick={act.toggleGuide}>
            {guideOpen ? 'Masquer le guide' : 'Comment ça marche'}
          </button>
          <button type="button" className="btn-primary" disabled={loading} onClick={() => void act.refresh()}>
            {loading ? 'Chargement…' : 'Rafraîchir'}
            <Tooltip text="Relit la base du profil actif (ignore le cache)" />
          </button>
        </div>
      </header>
      {loading ? <p className="note">Mise à jour du dictionnaire…</p> : null}
      {guideOpen ? (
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
      ) : null}
      {!isDesktop ? <p className="note">Ouvre Tunegrove en app bureau pour lire la base enregistrée sur le disque.</p> : null}
      {error ? <p className="error-line">{error}</p> : null}
      {/* Off screen the dictionary stays loaded; its canvas, tree and table wait to be seen. */}
      {live && dump && !entries.length ? <EmptyDictionary onOpenSpotify={onOpenSpotify} /> : null}
      {live && entries.length ? (
        <>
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
          <Crumbs filter={filter} hint={crumbsHint(filter, rows.length, figures)} setFilter={setFilter} />
          <div className="knowledge-board">
            <section className="knowledge-pane">
              <h2 className="knowledge-pane-title">1 · Genres</h2>
              <p className="note">▸ ouvre les sous-genres</p>
              <div className="stage-tools">
                <button type="button" className="btn-ghost btn-sm" onClick={act.openAllParents}>
                  Tout ouvrir
                </button>
                <button type="button" className="btn-ghost btn-sm" onClick={act.closeAllParents}>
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
              <GenreTree
                tree={tree}
                total={figures.all}
                pending={figures.pending}
                filter={filter}
                openParents={openParents}
                setFilter={setFilter}
                toggle={toggle}
              />
            </section>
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
                <table className="knowledge-table">
                  <thead>
                    <tr>
                      {(
                        [
                          ['Artiste', 'name'],
                          ['Dossier', 'sub'],
                          ['Likes', 'likes'],
                        ] as const
                      ).map(([label, key]) => (
                        <th key={key} aria-sort={sortKey === key ? (key === 'likes' ? 'descending' : 'ascending') : undefined}>
                          <button type="button" className={sortKey === key ? 'is-active' : undefined} onClick={() => setSortKey(key)}>
                            {label}
                          </button>
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {shownRows.map(({ key, artist }) => (
                      <tr key={key} className={selected?.key === key ? 'is-active' : undefined} onClick={() => act.selectArtist(key)}>
                        <td>{artist.name}</td>
                        <td className={isPending(artist) ? 'knowledge-pending' : undefined}>{genreCellText(artist)}</td>
                        <td className="knowledge-likes">{artist.likes}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              ) : (
                <div className="knowledge-empty">
                  <p className="empty-title">Aucun artiste ici</p>
                  <p className="empty-text">
                    {searching ? 'Élargis ou efface le filtre de recherche.' : 'Choisis un autre genre à gauche, ou toute la base.'}
                  </p>
                </div>
              )}
              {act.remaining > 0 ? (
                <button type="button" className="btn-ghost btn-sm" onClick={act.showMore}>
                  {showMoreText(act.remaining)}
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
          </div>
        </>
      ) : null}
    </div>
  );
}
