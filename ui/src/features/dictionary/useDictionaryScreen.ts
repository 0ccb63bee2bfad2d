// The dictionary screen's state and flows: the dump of the active profile (loaded at mount, again
// when the profiles change, and on "Rafraîchir"), the profile switch, the tree's open parents, the
// filter, search, sort and page of the table, the selected artist and the guide. The view lays out
// what this returns.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { profilesChangedBus } from '../../core/buses';
import { errorText } from '../../core/errors';
import {
  buildDictionaryTree,
  dictionaryEntries,
  dictionaryFigures,
  dictionaryRows,
  firstRowLimit,
  initiallyOpenParents,
  loadedToastBody,
  rowLimitStep,
  type DictionaryFilter,
  type DictionarySortKey,
} from '../../lib/dictionary';
import type { SpotifyProfile } from '../../lib/profiles';
import type { Knowledge } from '../../lib/records';
import { invalidateKnowledge, loadKnowledge } from '../../stores/knowledgeCache';
import { activateSpotifyProfile, activeSpotifyProfile, profilesByRecency, selectSpotifyProfile } from '../../stores/spotifyProfiles';
import { useFx } from '../../widgets/fx';

export const allArtists: DictionaryFilter = { kind: 'all' };
const sameFilter = (a: DictionaryFilter, b: DictionaryFilter) => JSON.stringify(a) === JSON.stringify(b);

export function useDictionaryScreen() {
  const fx = useFx();
  const [dump, setDump] = useState<Knowledge | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [search, setSearchText] = useState('');
  const [sortKey, setSortKeyValue] = useState<DictionarySortKey>('likes');
  const [filter, setFilterValue] = useState<DictionaryFilter>(allArtists);
  const [openParents, setOpenParents] = useState<Set<string>>(() => new Set());
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [guideOpen, setGuideOpen] = useState(true);
  const [treeOpenedOnce, setTreeOpenedOnce] = useState(false);
  const [rowLimit, setRowLimit] = useState(firstRowLimit);
  const [profiles, setProfiles] = useState<SpotifyProfile[]>(profilesByRecency);
  const [activeProfile, setActiveProfile] = useState<SpotifyProfile | null>(activeSpotifyProfile);
  const alive = useRef(true);

  const load = useCallback(
    async (force: boolean, announce: boolean) => {
      setLoading(true);
      setError(null);
      if (force) invalidateKnowledge();
      try {
        const next = await loadKnowledge();
        if (!alive.current) return;
        setDump(next);
        setTreeOpenedOnce(false);
        if (announce) fx.toast({ kind: 'ok', title: 'Dictionnaire à jour', body: loadedToastBody(Object.keys(next.artists).length) });
      } catch (e) {
        if (!alive.current) return;
        setError(errorText(e));
        setDump(null);
        if (announce) fx.toast({ kind: 'warn', title: 'Rafraîchissement impossible', body: errorText(e) });
      } finally {
        if (alive.current) setLoading(false);
      }
    },
    [fx],
  );

  useEffect(() => {
    alive.current = true;
    void load(false, false);
    const stop = profilesChangedBus.subscribe(() => {
      setProfiles(profilesByRecency());
      setActiveProfile(activeSpotifyProfile());
      void load(true, false);
    });
    return () => {
      alive.current = false;
      stop();
    };
  }, [load]);

  const entries = useMemo(() => dictionaryEntries(dump), [dump]);
  const tree = useMemo(() => buildDictionaryTree(entries), [entries]);
  const figures = useMemo(() => dictionaryFigures(entries, tree), [entries, tree]);
  const rows = useMemo(() => dictionaryRows(entries, filter, search, sortKey), [entries, filter, search, sortKey]);

  useEffect(() => {
    if (treeOpenedOnce || !tree.length) return;
    setOpenParents(initiallyOpenParents(tree));
    setTreeOpenedOnce(true);
  }, [tree, treeOpenedOnce]);

  // Whatever changes the rows brings the table back to its first page.
  const setFilter = (next: DictionaryFilter) => {
    if (!sameFilter(next, filter)) setRowLimit(firstRowLimit);
    setFilterValue(next);
    setSelectedKey(null);
    if (next.kind === 'parent' || next.kind === 'sub') setOpenParents((open) => new Set(open).add(next.parent));
  };
  const setSearch = (text: string) => {
    setSearchText(text);
    setRowLimit(firstRowLimit);
  };
  const setSortKey = (key: DictionarySortKey) => {
    setSortKeyValue(key);
    setRowLimit(firstRowLimit);
  };
  const toggle = (parent: string) =>
    setOpenParents((open) => {
      const next = new Set(open);
      if (!next.delete(parent)) next.add(parent);
      return next;
    });

  async function switchProfile(id: string) {
    const chosen = selectSpotifyProfile(id);
    if (!chosen) return;
    setActiveProfile(chosen);
    setProfiles(profilesByRecency());
    profilesChangedBus.emit();
    setLoading(true);
    try {
      await activateSpotifyProfile(chosen.id);
      await load(false, false);
    } catch (e) {
      setError(errorText(e));
      setLoading(false);
    }
  }

  const shownRows = rows.slice(0, rowLimit);
  const selected = rows.find((r) => r.key === selectedKey) ?? shownRows[0] ?? null;
  const searching = search.trim() !== '';

  return {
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
    /** The rows past the page shown, which "Afficher plus" brings in. */
    remaining: rows.length - shownRows.length,
    selected,
    searching,
    refresh: () => load(true, true),
    switchProfile,
    setFilter,
    setSearch,
    setSortKey,
    toggle,
    openAllParents: () => setOpenParents(new Set(tree.map((p) => p.parent))),
    closeAllParents: () => setOpenParents(new Set()),
    showMore: () => setRowLimit((n) => n + rowLimitStep),
    selectArtist: setSelectedKey,
    toggleGuide: () => setGuideOpen((open) => !open),
  };
}

export type DictionaryScreen = ReturnType<typeof useDictionaryScreen>;
