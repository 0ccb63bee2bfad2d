// The artist table: the filter (from the tree, the cards and the crumbs), the search, the sort
// and the page of rows shown. Whatever changes the rows brings the table back to its first page.

import { useMemo, useState } from 'react';
import {
  dictionaryRows,
  firstRowLimit,
  rowLimitStep,
  type DictionaryEntry,
  type DictionaryFilter,
  type DictionarySortKey,
} from '../../lib/dictionary';

export const allArtists: DictionaryFilter = { kind: 'all' };
const sameFilter = (a: DictionaryFilter, b: DictionaryFilter) => JSON.stringify(a) === JSON.stringify(b);

export function useArtistTable(entries: DictionaryEntry[]) {
  const [search, setSearchText] = useState('');
  const [sortKey, setSortKeyValue] = useState<DictionarySortKey>('likes');
  const [filter, setFilterValue] = useState<DictionaryFilter>(allArtists);
  const [rowLimit, setRowLimit] = useState(firstRowLimit);

  const rows = useMemo(() => dictionaryRows(entries, filter, search, sortKey), [entries, filter, search, sortKey]);
  const shownRows = rows.slice(0, rowLimit);

  return {
    search,
    sortKey,
    filter,
    rows,
    shownRows,
    /** The rows past the page shown, which "Afficher plus" brings in. */
    remaining: rows.length - shownRows.length,
    searching: search.trim() !== '',
    setFilter: (next: DictionaryFilter) => {
      if (!sameFilter(next, filter)) setRowLimit(firstRowLimit);
      setFilterValue(next);
    },
    setSearch: (text: string) => {
      setSearchText(text);
      setRowLimit(firstRowLimit);
    },
    setSortKey: (key: DictionarySortKey) => {
      setSortKeyValue(key);
      setRowLimit(firstRowLimit);
    },
    showMore: () => setRowLimit((n) => n + rowLimitStep),
  };
}

export type ArtistTable = ReturnType<typeof useArtistTable>;
