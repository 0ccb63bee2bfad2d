import { SpotifyView } from './SpotifyView';

export { SpotifyView };
export { SpotifyProgress } from './SpotifyProgress';

/** The screen "Spotify" as the frame mounts it. */
export const SpotifyScreen = SpotifyView;
