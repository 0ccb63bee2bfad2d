import { useEffect, useMemo, useRef, useState } from 'react';
import { profileSelectedBus, profilesChangedBus } from '../core/buses';
import {
  artistGenreText,
  formatShortDate,
  matchingPages,
  type PaletteKind,
  paletteArtistLimit,
  paletteKindLabel,
  paletteLimit,
  shortRootLabel,
  type ViewId,
} from '../lib/shell';
import { listAnalyses, requestOpenAnalysis } from '../stores/analysisHistory';
import { activateImport, importsOf } from '../stores/importHistory';
import { loadKnowledge } from '../stores/knowledgeCache';
import {
  activateSpotifyProfile,
  activeSpotifyProfile,
  profilesByRecency,
  selectSpotifyProfile,
} from '../stores/spotifyProfiles';
import { SearchListSkeleton, useDialogFocus } from '../widgets';

interface PaletteResult {
  id: string;
  kind: PaletteKind;
  title: string;
  subtitle: string;
  run: () => void | Promise<void>;
}

interface Props {
  open: boolean;
  close: () => void;
  navigate: (view: ViewId) => void;
}

async function switchProfile(profileId: string, announce: boolean) {
  const profile = selectSpotifyProfile(profileId);
  await activateSpotifyProfile(profileId);
  profilesChangedBus.emit();
  if (profile || announce) profileSelectedBus.emit(profile);
}

export function SearchPalette({ open, close, navigate }: Props) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [artists, setArtists] = useState<{ name: string; genre: string }[]>([]);
  const [genres, setGenres] = useState<string[]>([]);
  const [indexing, setIndexing] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(open, panel);

  useEffect(() => {
    if (!open) return;
    setQuery('');
    setSelected(0);
    const focus = window.setTimeout(() => input.current?.focus(), 20);
    let live = true;
    setIndexing(true);
    loadKnowledge()
      .then((dump) => {
        if (!live) return;
        const list = Object.values(dump.artists).map((a) => ({ name: a.name, genre: artistGenreText(a) }));
        const distinct = Array.from(new Set(list.map((a) => a.genre).filter((g) => g !== 'Sans genre')));
        distinct.sort((a, b) => a.localeCompare(b, 'fr'));
        setArtists(list);
        setGenres(distinct);
      })
      .catch(() => {
        if (!live) return;
        setArtists([]);
        setGenres([]);
      })
      .finally(() => live && setIndexing(false));
    return () => {
      live = false;
      window.clearTimeout(focus);
    };
  }, [open]);

  const results = useMemo<PaletteResult[]>(() => {
    const q = query.trim().toLowerCase();
    const out: PaletteResult[] = [];
    for (const page of matchingPages(q))
      out.push({ id: `nav:${page.view}`, kind: 'nav', title: page.title, subtitle: page.subtitle, run: () => navigate(page.view) });
    const active = activeSpotifyProfile();
    for (const p of profilesByRecency()) {
      if (!`${p.name} ${p.displayName ?? ''} ${p.clientId}`.toLowerCase().includes(q)) continue;
      const subtitle = [p.displayName, active?.id === p.id ? 'actif' : null, p.likedCount ? `${p.likedCount} likes` : null, 'session & dictionnaire séparés']
        .filter(Boolean)
        .join(' · ');
      out.push({
        id: `profile:${p.id}`,
        kind: 'profile',
        title: p.name,
        subtitle,
        run: async () => {
          await switchProfile(p.id, true);
          navigate('spotify');
        },
      });
    }
    for (const s of importsOf()) {
      if (!`${s.profileName} ${s.displayName ?? ''}`.toLowerCase().includes(q)) continue;
      out.push({
        id: `import:${s.id}`,
        kind: 'import',
        title: `Import · ${s.profileName}`,
        subtitle: [`${s.likedCount} likes`, `${s.groupCount} genres`, formatShortDate(s.savedAt)].join(' · '),
        run: async () => {
          await switchProfile(s.profileId, false);
          activateImport(s.id);
          navigate('spotifyHistory');
        },
      });
    }
    for (const a of listAnalyses()) {
      if (!`${a.root} ${a.topGenres.map((g) => g.genre).join(' ')}`.toLowerCase().includes(q)) continue;
      out.push({
        id: `library:${a.id}`,
        kind: 'library',
        title: shortRootLabel(a.root),
        subtitle: [`${a.fileCount} titres`, `${a.sortedPercent}% classés`, formatShortDate(a.savedAt)].join(' · '),
        run: () => {
          requestOpenAnalysis(a.id);
          navigate('local');
        },
      });
    }
    if (q.length >= 2) {
      const owner = active ? active.name : 'profil actif';
      for (const g of genres)
        if (g.toLowerCase().includes(q))
          out.push({ id: `genre:${g}`, kind: 'genre', title: g, subtitle: `Genre du dictionnaire (${owner})`, run: () => navigate('knowledge') });
      for (const a of artists.filter((a) => a.name.toLowerCase().includes(q)).slice(0, paletteArtistLimit))
        out.push({ id: `artist:${a.name}`, kind: 'artist', title: a.name, subtitle: a.genre, run: () => navigate('knowledge') });
    }
    return out.slice(0, paletteLimit);
  }, [query, artists, genres, navigate]);

  if (!open) return null;

  const runResult = (r: PaletteResult | undefined) => {
    if (!r) return;
    void Promise.resolve()
      .then(r.run)
      .finally(close);
  };

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected((s) => Math.min(s + 1, results.length - 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((s) => Math.max(s - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      runResult(results[selected]);
    }
  };

  return (
    <div ref={panel} className="global-search" role="dialog" aria-modal="true" aria-label="Recherche Tunegrove" onKeyDown={onKey}>
      <button type="button" className="global-search-backdrop" aria-label="Fermer" onClick={close} />
      <div className="global-search-panel">
        <div className="global-search-field">
          <input
            ref={input}
            className="global-search-input"
            placeholder="Rechercher un profil, artiste, dossier, page…"
            aria-label="Recherche"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
          />
          <kbd className="global-search-key">Esc</kbd>
        </div>
        <div className="global-search-hint">
          {indexing ? 'Indexation du dictionnaire…' : 'Profils Spotify séparés · dictionnaire du profil actif · Ctrl+K pour rouvrir'}
        </div>
        {indexing ? (
          <SearchListSkeleton rows={query.trim().length >= 2 ? 5 : 3} />
        ) : results.length === 0 ? (
          <div className="global-search-empty">Aucun résultat pour « {query} ».</div>
        ) : (
          <ul className="global-search-list" role="listbox" aria-label="Résultats">
            {results.map((r, i) => (
              <li key={r.id} role="presentation">
                <button
                  type="button"
                  role="option"
                  aria-selected={i === selected}
                  className={`global-search-item${i === selected ? ' is-active' : ''}`}
                  onMouseEnter={() => setSelected(i)}
                  onClick={() => runResult(r)}
                >
                  <span className="global-search-kind">{paletteKindLabel(r.kind)}</span>
                  <span className="global-search-title">{r.title}</span>
                  <span className="global-search-subtitle">{r.subtitle}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
