import { PageSkeleton } from '../../widgets';

/** Stands in until the screen lands. */
export function SpotifyScreen() {
  return <PageSkeleton label="Spotify" />;
}
