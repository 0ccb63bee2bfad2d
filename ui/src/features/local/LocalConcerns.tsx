// What each child of the local screen reads of the screen, one context per concern: the plan
// workspace its plan view, the organise dialog its organise step. The screen provides them from
// `useLocalLibrary`; a test provides the one concern it needs.

import { createContext, useContext } from 'react';
import type { ExclusionFilter } from '../../lib/exclusion';
import type { FolderSort, TrackSortKey } from '../../lib/localPlan';
import type { OrganizeMode, RenameMode } from '../../lib/organize';
import type { GenreGroup, Track } from '../../lib/records';
import type { LocalLibrary } from './useLocalLibrary';

/** The plan of folders and the open folder's tracks, and what a person does there. */
export interface PlanConcern {
  visibleFolders: GenreGroup[];
  cutGroup: GenreGroup | null;
  duplicateGroup: GenreGroup | null;
  selectedGroup: GenreGroup | null;
  maxCount: number;
  fileCount: number;
  libraryTracks: Track[];
  planTracks: Track[];
  artistFilter: string | null;
  trackSortKey: TrackSortKey;
  pendingIsolateCount: number;
  exclusion: ExclusionFilter;
  planSearch: string;
  folderSort: FolderSort;
  live: boolean;
  onSearch: (text: string) => void;
  onFolderSort: (sort: FolderSort) => void;
  onSelect: (folder: string) => void;
  onArtistFilter: (artist: string | null) => void;
  onTrackSort: (key: TrackSortKey) => void;
  onIsolate: (paths: string[]) => void;
  onPreview: (track: Track, queue: Track[]) => void;
}

/** What the organise step writes and how, and the cleaning it can still change. */
export interface OrganizeConcern {
  root: string;
  trackCount: number;
  folderCount: number;
  truncatedCount: number;
  duplicateCount: number;
  parasiteCount: number;
  exclude: ExclusionFilter;
  onExcludeChange: (next: ExclusionFilter) => void;
  sampleTrack: Track | null;
  mode: OrganizeMode;
  onModeChange: (mode: OrganizeMode) => void;
  busy: boolean;
  onClose: () => void;
  onConfirm: (destination: string, renameMode: RenameMode, cutToFolder: boolean) => void;
}

export const PlanContext = createContext<PlanConcern | null>(null);
export const OrganizeContext = createContext<OrganizeConcern | null>(null);

function concern<T>(value: T | null, name: string): T {
  if (!value) throw new Error(`${name} is read outside the local screen`);
  return value;
}

export const usePlanConcern = (): PlanConcern => concern(useContext(PlanContext), 'The plan');
export const useOrganizeConcern = (): OrganizeConcern => concern(useContext(OrganizeContext), 'The organise step');

/** The plan workspace's concern, from the screen's state; `live` while the screen shows. */
export function planConcernOf(s: LocalLibrary, live: boolean): PlanConcern {
  const { plan, dialogs } = s;
  return {
    visibleFolders: plan.visibleFolders,
    cutGroup: plan.cutGroup,
    duplicateGroup: plan.duplicateGroup,
    selectedGroup: plan.selectedGroup,
    maxCount: plan.maxCount,
    fileCount: s.fileCount,
    libraryTracks: plan.libraryTracks,
    planTracks: plan.importTracks,
    artistFilter: plan.artistFilter,
    trackSortKey: plan.trackSortKey,
    pendingIsolateCount: plan.pendingIsolation.length,
    exclusion: s.exclusion.filter,
    planSearch: plan.planSearch,
    folderSort: plan.folderSort,
    live,
    onSearch: plan.setPlanSearch,
    onFolderSort: plan.setFolderSort,
    onSelect: plan.setSelectedFolder,
    onArtistFilter: plan.setArtistFilter,
    onTrackSort: plan.setTrackSortKey,
    onIsolate: (paths) => s.isolateCut(paths),
    onPreview: dialogs.preview,
  };
}

/** The organise dialog's concern, from the screen's state; none without a scan. */
export function organizeConcernOf(s: LocalLibrary): OrganizeConcern | null {
  const { session, plan, exclusion, dialogs } = s;
  const { scan, root } = session;
  const { stats, filter } = exclusion;
  if (!scan || !root) return null;
  return {
    root: scan.root,
    trackCount: plan.importTracks.length,
    folderCount: plan.folderCount,
    truncatedCount: stats.truncated,
    duplicateCount: stats.duplicates,
    parasiteCount: stats.unread,
    exclude: filter,
    onExcludeChange: (next) => exclusion.change(next, 'toggle'),
    sampleTrack: plan.sample,
    mode: dialogs.mode,
    onModeChange: dialogs.setMode,
    busy: session.busy === 'organize',
    onClose: dialogs.closeOrganize,
    onConfirm: (destination, renameMode, cutToFolder) => void s.organize(destination, renameMode, cutToFolder),
  };
}
