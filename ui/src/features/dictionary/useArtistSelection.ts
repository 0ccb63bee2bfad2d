// The artist the card shows (the one picked while it stays in the rows, else the first row
// shown) and whether the guide is open.

import { useState } from 'react';
import type { DictionaryEntry } from '../../lib/dictionary';

export function useArtistSelection(rows: DictionaryEntry[], shownRows: DictionaryEntry[]) {
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [guideOpen, setGuideOpen] = useState(true);
  return {
    selected: rows.find((r) => r.key === selectedKey) ?? shownRows[0] ?? null,
    selectArtist: setSelectedKey,
    forget: () => setSelectedKey(null),
    guideOpen,
    toggleGuide: () => setGuideOpen((open) => !open),
  };
}

export type ArtistSelection = ReturnType<typeof useArtistSelection>;
