// The genre folders of the dictionary shown: the filter, the folder chosen and the one shown.

import { useMemo, useState } from 'react';
import type { SpotifyStatus } from '../../lib/records';
import { filterGroups } from '../../lib/spotifyScreen';

export function useGenreFolders(status: SpotifyStatus | null) {
  const [groupFilter, setGroupFilter] = useState('');
  const [selectedGroupFolder, selectGroup] = useState<string | null>(null);
  const knowledge = status?.knowledge ?? null;
  const groups = useMemo(() => knowledge?.groups ?? [], [knowledge]);
  const filteredGroups = useMemo(() => filterGroups(groups, groupFilter), [groups, groupFilter]);
  const selectedGroup = filteredGroups.find((g) => g.folder === selectedGroupFolder) ?? filteredGroups[0] ?? null;
  return { groupFilter, setGroupFilter, groups, filteredGroups, selectedGroup, selectGroup };
}
