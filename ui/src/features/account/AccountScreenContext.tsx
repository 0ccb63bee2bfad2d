// The account screen's parts, made once by the view and read by each of its pieces.
import { screenParts } from '../../widgets/screenParts';
import { useAccountScreen } from './useAccountScreen';

/** One part of the screen: "user", "busy", "cloud", "form", "health", "lock" or "shelf". */
export const { Provider: AccountScreenProvider, usePart: useScreenPart } = screenParts(useAccountScreen, 'AccountScreen');
