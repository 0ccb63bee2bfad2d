// The Spotify screen's parts, made once by the view and read by each of its pieces.
import { screenParts } from '../../widgets/screenParts';
import { useSpotifyScreen } from './useSpotifyScreen';

/** One part of the screen: "status", "editor", "job", "connection", "avatar" or "folders". */
export const { Provider: SpotifyScreenProvider, usePart: useScreenPart } = screenParts(useSpotifyScreen, 'SpotifyView');
