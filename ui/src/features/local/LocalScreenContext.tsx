// The local screen's parts, made once by the view and read by each of its pieces.
import { screenParts } from '../../widgets/screenParts';
import { useLocalScreen, type LocalScreen } from './useLocalScreen';

/**
 * One part of the screen: "session", "analysis", "summary", "steps", "cleaning", "folders",
 * "tracks", or a dialog's "triage", "organize", "player".
 */
export const {
  Provider: LocalScreenProvider,
  Given: LocalScreenGiven,
  usePart: useScreenPart,
} = screenParts(useLocalScreen, 'LocalLibraryView');

/** A part that exists only while its piece shows (a scan's summary, an open dialog). */
export function useShownPart<Part extends 'summary' | 'triage' | 'organize' | 'player'>(part: Part): NonNullable<LocalScreen[Part]> {
  const value = useScreenPart(part);
  if (!value) throw new Error(`LocalLibraryView: part "${part}" read while it is not shown`);
  return value;
}
