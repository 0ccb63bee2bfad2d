import { PageSkeleton } from '../../widgets';

/** Stands in until the screen lands. */
export function SpotifyHistoryScreen() {
  return <PageSkeleton label="Historique Spotify" />;
}
