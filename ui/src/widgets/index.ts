export { AnalysisRadar } from './AnalysisRadar';
export { AnimatedCounter } from './AnimatedCounter';
export { AppIcons } from './AppIcons';
export { AuraAvatar } from './AuraAvatar';
export { CoverageRing } from './CoverageRing';
export { CyberBar } from './CyberBar';
export { CyberFloor } from './CyberFloor';
export { DetectionTimeline, type DetectionEvent } from './DetectionTimeline';
export { Field, SelectField } from './Field';
export { HistoryCard, type HistoryAction } from './HistoryCard';
export { LiveAvatar, type LiveAvatarSize } from './LiveAvatar';
export { MagneticField } from './MagneticField';
export { OrbitCanvas } from './OrbitCanvas';
export {
  ArtistListSkeleton,
  CoverSkeleton,
  DictionarySkeleton,
  HistorySkeleton,
  HomeSkeleton,
  LocalAnalysisSkeleton,
  PageSkeleton,
  ProfileSkeleton,
  SearchListSkeleton,
  SettingsSkeleton,
  SpotifySkeleton,
  useDelayedSkeleton,
} from './PageSkeleton';
export { PixelRunway } from './PixelRunway';
export { PushEqualizer } from './PushEqualizer';
export { PushFillBar } from './PushFillBar';
export { ScrambleText } from './ScrambleText';
export { SpinRim } from './SpinRim';
export { SpotifyAvatar } from './SpotifyAvatar';
export { TiltCard } from './TiltCard';
export { Tooltip } from './Tooltip';
export { Typewriter } from './Typewriter';
export { useAfterFirstPaint } from './useAfterFirstPaint';
export { useDialogFocus } from './useDialogFocus';
export { usePersistedToggle } from './usePersistedToggle';
export { useReducedMotion } from './motionSwitches';
export { VirtualList } from './VirtualList';
export { profileBubbleColor } from '../lib/motion/aura';
