// The plan view of the local screen: which folder is open, how the folders and the tracks are
// sorted, the search and the artist chosen, and the folders and tracks drawn from the scan under
// the cleaning filter.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { cutLabel, duplicateLabel, isDuplicateMarked } from '../../lib/duplicates';
import { applyExclusion, unreadGenre, type ExclusionFilter } from '../../lib/exclusion';
import {
  cutGroupOf,
  defaultPlanFolder,
  duplicateGroupOf,
  folderCountOf,
  pendingIsolationOf,
  unknownTracksOf,
  visibleFoldersOf,
  type FolderSort,
  type TrackSortKey,
} from '../../lib/localPlan';
import { sampleTrack } from '../../lib/organize';
import type { ScanResult, Track } from '../../lib/records';

export function usePlanView(scan: ScanResult | null, libraryTracks: Track[], exclusion: ExclusionFilter, initialFolder: string | null) {
  const [selectedFolder, setSelectedFolder] = useState<string | null>(initialFolder);
  const [folderSort, setFolderSort] = useState<FolderSort>('count');
  const [trackSortKey, setTrackSortKey] = useState<TrackSortKey>('title');
  const [artistFilter, setArtistFilter] = useState<string | null>(null);
  const [planSearch, setPlanSearch] = useState('');

  const cutGroup = useMemo(() => cutGroupOf(libraryTracks), [libraryTracks]);
  const duplicateGroup = useMemo(() => duplicateGroupOf(libraryTracks), [libraryTracks]);
  const duplicateCount = duplicateGroup?.tracks.length ?? 0;
  const lookupTracks = useMemo(() => libraryTracks.filter((t) => !isDuplicateMarked(t)), [libraryTracks]);
  const pendingIsolation = useMemo(() => pendingIsolationOf(libraryTracks), [libraryTracks]);
  const visibleFolders = useMemo(
    () => visibleFoldersOf(scan, planSearch, folderSort, exclusion),
    [scan, planSearch, folderSort, exclusion],
  );
  const selectedGroup = useMemo(() => {
    if (selectedFolder === cutLabel && cutGroup) return cutGroup;
    if (selectedFolder === duplicateLabel && duplicateGroup) return duplicateGroup;
    return visibleFolders.find((g) => g.folder === selectedFolder) ?? visibleFolders[0] ?? null;
  }, [selectedFolder, cutGroup, duplicateGroup, visibleFolders]);
  useEffect(() => {
    if (selectedGroup && selectedGroup.folder !== selectedFolder) setSelectedFolder(selectedGroup.folder);
  }, [selectedGroup, selectedFolder]);
  const maxCount = useMemo(
    () => visibleFolders.reduce((most, g) => Math.max(most, g.tracks.length), Math.max(1, cutGroup?.tracks.length ?? 0, duplicateCount)),
    [cutGroup, duplicateCount, visibleFolders],
  );
  const folderCount = useMemo(() => folderCountOf(scan, exclusion), [scan, exclusion]);
  const unknownTracks = useMemo(() => unknownTracksOf(scan), [scan]);
  const importTracks = useMemo(() => applyExclusion(libraryTracks, exclusion), [libraryTracks, exclusion]);
  const sample = useMemo(() => sampleTrack(importTracks), [importTracks]);

  /** Opens `folder` (none: no folder) with no artist chosen. */
  const showFolder = useCallback((folder: string | null) => {
    setSelectedFolder(folder);
    setArtistFilter(null);
  }, []);

  // When the filter hides the folder shown, the plan's first folder opens.
  const filterSeen = useRef(exclusion);
  useEffect(() => {
    // The first run is the mount: a selection restored with its analysis stays where it was.
    if (filterSeen.current === exclusion) return;
    filterSeen.current = exclusion;
    const hidden =
      (exclusion.truncated && selectedFolder === cutLabel) ||
      (exclusion.duplicates && selectedFolder === duplicateLabel) ||
      (exclusion.parasites && scan?.groups.some((g) => g.folder === selectedFolder && g.genre === unreadGenre));
    if (hidden) showFolder(defaultPlanFolder(scan));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of the filter moves the selection
  }, [exclusion]);

  return {
    selectedFolder,
    folderSort,
    trackSortKey,
    artistFilter,
    planSearch,
    libraryTracks,
    cutGroup,
    duplicateGroup,
    duplicateCount,
    lookupTracks,
    pendingIsolation,
    visibleFolders,
    selectedGroup,
    maxCount,
    folderCount,
    unknownTracks,
    importTracks,
    sample,
    exclusion,
    setSelectedFolder,
    setFolderSort,
    setTrackSortKey,
    setArtistFilter,
    setPlanSearch,
    showFolder,
  };
}

export type PlanView = ReturnType<typeof usePlanView>;
