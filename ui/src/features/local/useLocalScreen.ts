// The local screen's parts, one concern each, as its pieces read them (LocalScreenContext): the
// scan session and the analysis on screen, the summary's figures and the next steps, the cleaning
// filter, the plan's folders and the open folder's tracks, and the three dialogs (none while
// closed). `useLocalLibrary` holds the state and the flows; this only names what each piece sees.

import type { ExclusionFilter, ExclusionHow, ImportStats } from '../../lib/exclusion';
import type { OrganizeMode, RenameMode } from '../../lib/organize';
import type { GenreGroup, Track } from '../../lib/records';
import { useLocalLibrary } from './useLocalLibrary';

export function useLocalScreen() {
  const s = useLocalLibrary();
  const { session, plan, exclusion, dialogs } = s;
  const { scan, root } = session;
  const { stats, filter } = exclusion;
  const importCount = plan.importTracks.length;

  const summary = scan
    ? {
        scan,
        stats,
        shownPercent: s.shownPercent,
        folderCount: plan.folderCount,
        duplicateCount: plan.duplicateCount,
        allWithoutGenre: s.allWithoutGenre,
        importCount,
      }
    : null;

  const cleaning: Cleaning = {
    stats,
    exclusion: filter,
    canUndo: exclusion.canUndo,
    allCount: plan.libraryTracks.length,
    importCount,
    epoch: exclusion.epoch,
    onChange: exclusion.change,
    onUndo: exclusion.undo,
  };
  const triage: Triage | null =
      dialogs.triageOpen && scan
        ? {
            unknown: plan.unknownTracks,
            folders: scan.groups,
            onAssign: s.assignManually,
            onClose: dialogs.closeTriage,
            onPreview: (track: Track) => dialogs.preview(track, plan.unknownTracks),
            keysPaused: dialogs.player !== null,
          }
        : null;
  const organize: Organize | null =
      dialogs.organizeOpen && scan && root
        ? {
            root: scan.root,
            trackCount: importCount,
            folderCount: plan.folderCount,
            sampleTrack: plan.sample,
            mode: dialogs.mode,
            onModeChange: dialogs.setMode,
            busy: session.busy === 'organize',
            onClose: dialogs.closeOrganize,
            onConfirm: (destination: string, renameMode: RenameMode, cutToFolder: boolean) =>
              void s.organize(destination, renameMode, cutToFolder),
          }
        : null;
  const player: Player | null = dialogs.player
    ? { ...dialogs.player, onChange: dialogs.changeTrack, onClose: dialogs.closePlayer }
    : null;

  return {
    session: {
      root,
      scan,
      busy: session.busy,
      locked: session.locked,
      scanning: session.scanning,
      errorText: session.errorText,
      scanProgress: session.scanProgress,
      lookupProgress: session.lookupProgress,
      planComing: session.planComing,
    },
    analysis: {
      analyses: s.analyses,
      timelineEvents: s.timelineEvents,
      fileCount: s.fileCount,
      organizeResult: dialogs.organizeResult,
      pick: s.pick,
      rescan: s.rescan,
      forget: s.forget,
    },
    summary,
    steps: {
      busy: session.busy,
      onDetect: () => {
        void s.detectGenres();
      },
      onTriage: dialogs.openTriage,
      onOrganize: dialogs.openOrganize,
    },
    cleaning,
    folders: {
      // The rows of the tracks cut at 3:00 and of the copies, while their category is not excluded.
      cutGroup: filter.truncated ? null : plan.cutGroup,
      duplicateGroup: filter.duplicates ? null : plan.duplicateGroup,
      visibleFolders: plan.visibleFolders,
      selectedGroup: plan.selectedGroup,
      maxCount: plan.maxCount,
      fileCount: s.fileCount,
      planSearch: plan.planSearch,
      folderSort: plan.folderSort,
      onSearch: plan.setPlanSearch,
      onFolderSort: plan.setFolderSort,
      onSelect: plan.setSelectedFolder,
    },
    tracks: {
      libraryTracks: plan.libraryTracks,
      planTracks: plan.importTracks,
      artistFilter: plan.artistFilter,
      trackSortKey: plan.trackSortKey,
      pendingIsolateCount: plan.pendingIsolation.length,
      onArtistFilter: plan.setArtistFilter,
      onTrackSort: plan.setTrackSortKey,
      onIsolate: (paths: string[]) => s.isolateCut(paths),
      onPreview: dialogs.preview,
    },
    triage,
    organize,
    player,
  };
}

export type LocalScreen = ReturnType<typeof useLocalScreen>;

/** What stays out of the plan, the bar and the import, and the steps back. */
export interface Cleaning {
  stats: ImportStats;
  exclusion: ExclusionFilter;
  canUndo: boolean;
  /** Tracks of the scan, and those the import takes under the filter. */
  allCount: number;
  importCount: number;
  /** Grows at every change: what shows the forecast draws it anew for assistive technology. */
  epoch: number;
  onChange: (next: ExclusionFilter, how: ExclusionHow) => void;
  onUndo: () => void;
}

/** The tracks without genre, one at a time, and the folders they can go to. */
export interface Triage {
  unknown: Track[];
  folders: GenreGroup[];
  onAssign: (path: string, folder: string, genre: string) => void;
  onClose: () => void;
  onPreview: (track: Track) => void;
  /** While the preview player is open over the dialog, the keys are the player's. */
  keysPaused?: boolean;
}

/** What the organise step writes and how. */
export interface Organize {
  root: string;
  trackCount: number;
  folderCount: number;
  sampleTrack: Track | null;
  mode: OrganizeMode;
  onModeChange: (mode: OrganizeMode) => void;
  busy: boolean;
  onClose: () => void;
  onConfirm: (destination: string, renameMode: RenameMode, cutToFolder: boolean) => void;
}

/** The track played, the list the previous and next keys walk. */
export interface Player {
  track: Track;
  queue: Track[];
  onChange: (track: Track) => void;
  onClose: () => void;
}
