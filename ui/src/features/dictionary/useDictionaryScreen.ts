// The dictionary screen's parts, each a hook of one concern: the dump of the active profile and
// the profile switch, the tree's open parents, the table's filter, search, sort and page, and the
// selected artist with the guide. The view's pieces reach their part through `useScreenPart`
// (DictionaryScreenContext).

import type { DictionaryFilter } from '../../lib/dictionary';
import { useArtistSelection } from './useArtistSelection';
import { useArtistTable } from './useArtistTable';
import { useDictionaryDump } from './useDictionaryDump';
import { useOpenParents } from './useOpenParents';

export { allArtists } from './useArtistTable';

export function useDictionaryScreen() {
  const dump = useDictionaryDump();
  const tree = useOpenParents(dump.tree, dump.loads);
  const table = useArtistTable(dump.entries);
  const selection = useArtistSelection(table.rows, table.shownRows);

  // A new filter also forgets the artist picked and opens the parent it points into.
  const setFilter = (next: DictionaryFilter) => {
    table.setFilter(next);
    selection.forget();
    tree.reveal(next);
  };

  return { dump, tree, table: { ...table, setFilter }, selection };
}

export type DictionaryScreen = ReturnType<typeof useDictionaryScreen>;
