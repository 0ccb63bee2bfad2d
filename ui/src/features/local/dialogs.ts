// The dialogs and panels this screen opens are built separately; they plug in here and the
// screen renders whatever is registered (nothing when a slot is empty).

import type { ComponentType } from 'react';
import type { ExclusionFilter, ImportStats } from '../../lib/exclusion';
import type { OrganizeResult, ScanResult, Track } from '../../lib/records';

export interface TriageProps {
  tracks: Track[];
  scan: ScanResult;
  onAssign: (path: string, folder: string, genre: string) => void;
  onClose: () => void;
}

export interface OrganizeProps {
  root: string;
  mode: 'copy' | 'move';
  tracks: Track[];
  exclusion: ExclusionFilter;
  stats: ImportStats;
  onMode: (mode: 'copy' | 'move') => void;
  onBusy: (busy: boolean) => void;
  onResult: (result: OrganizeResult) => void;
  onClose: () => void;
}

export interface PlayerProps {
  track: Track;
  queue: Track[];
  onTrack: (track: Track) => void;
  onClose: () => void;
}

export interface ExclusionPanelProps {
  stats: ImportStats;
  exclusion: ExclusionFilter;
  onChange: (next: ExclusionFilter) => void;
}

export interface LocalDialogs {
  ManualTriage?: ComponentType<TriageProps>;
  OrganizeDialog?: ComponentType<OrganizeProps>;
  OrganizeResultView?: ComponentType<{ result: OrganizeResult }>;
  PreviewPlayer?: ComponentType<PlayerProps>;
  ExclusionPanel?: ComponentType<ExclusionPanelProps>;
}

const slots: LocalDialogs = {};

export function registerLocalDialogs(dialogs: LocalDialogs): void {
  Object.assign(slots, dialogs);
}

export const localDialogs = (): Readonly<LocalDialogs> => slots;
