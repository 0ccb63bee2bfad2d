// The parents the genre tree shows open: after each load those with several sub-genres (or the
// first one), then as the person twists them; a filter on a parent or a sub opens that parent.

import { useEffect, useState } from 'react';
import { initiallyOpenParents, type DictionaryFilter, type DictionaryParent } from '../../lib/dictionary';

export function useOpenParents(tree: DictionaryParent[], loads: number) {
  const [openParents, setOpenParents] = useState<Set<string>>(() => new Set());
  // The load whose tree has been opened; a load that brings an empty tree waits for a full one.
  const [openedFor, setOpenedFor] = useState<number | null>(null);

  useEffect(() => {
    if (openedFor === loads || !tree.length) return;
    setOpenParents(initiallyOpenParents(tree));
    setOpenedFor(loads);
  }, [tree, loads, openedFor]);

  return {
    openParents,
    toggle: (parent: string) =>
      setOpenParents((open) => {
        const next = new Set(open);
        if (!next.delete(parent)) next.add(parent);
        return next;
      }),
    openAll: () => setOpenParents(new Set(tree.map((p) => p.parent))),
    closeAll: () => setOpenParents(new Set()),
    /** Opens the parent a filter points into, if any. */
    reveal: (filter: DictionaryFilter) => {
      if (filter.kind === 'parent' || filter.kind === 'sub') setOpenParents((open) => new Set(open).add(filter.parent));
    },
  };
}

export type OpenParents = ReturnType<typeof useOpenParents>;
